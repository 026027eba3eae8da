// The rewriting pass: one forward copy of the source into the destination,
// start code by start code, handing the headers an option touches to their
// rewriters.
#include "engine/Checked.h"
#include "engine/Quodlify.h"

namespace {

// The writer could not write to its file: the pass ends with ErrWriteBufFlush.
struct EWriteFailed {};

// A scan for an in-place change met a header whose output length differs
// from the source's.
struct ELengthChanged {};

} // namespace

void TQuodlify::RewriteStream(const std::string &SrcName, const std::string &DstName)
{
    ShowError(OpenFiles(SrcName, DstName));
    if (FErrorCode != 0)
        return;
    RunPass(false);
}

void TQuodlify::ScanStream(const std::string &SrcName, bool Strict)
{
    FScan = TCompareResult{};
    FScanComplete = false;
    ShowError(OpenSource(SrcName));
    if (FErrorCode != 0) {
        FreeReader();
        return;
    }
    FSrcFileName = SrcName;
    // Nothing is written: the comparing writer needs no buffer to speak of.
    FWriter.reset(new (std::nothrow) TWBuff(4096));
    if (!FWriter || FWriter->FError != 0) {
        FreeWriter();
        FreeReader();
        ShowError(ErrWriteBufInit);
        return;
    }
    FCompare = std::make_unique<TCompareSink>(*FReader);
    FWriter->OpenSink(*FCompare);
    RunPass(Strict);
    FCompare.reset();
}

void TQuodlify::RunPass(bool Strict)
{
    const bool Comparing = FCompare != nullptr;
    bool ReachedEnd = false;
    bool ErrorShown = false;
    try {
        FBytesDone = 0;
        FState &= static_cast<uint8_t>(~(StatePause | StateStop));
        FFieldCount = 0;
        FSrcProgSeq = FDstProgSeq = -1;
        FSequence420 = false;
        FSrcCentreOffsets = FDstCentreOffsets = 0;
        FDisplayedFields = 0;
        FProgressiveSequence = 0;
        FStoppedAt = -1;
        FSequenceCount = 0;
        FGopDisplayBase = 0;
        FGopPictures = 0;
        FTemporalRef = 0;
        FHost.LogClear();

        const bool ChangeSequenceHeader = FChangeSize || FChangeAspect || FChangeFrameRate ||
                                          FChangeBitRate || FChangeIntraMatrix || FChangeNonIntraMatrix;
        const bool ChangeGopHeader = FResetTimeStamps || FZeroBrokenLink || FPulldown != PulldownNone;

        FEventsDone = false;
        CopyToStartCode(TakeSlices);
        for (;;) {
            // The flag is sticky: one look per start code finds any failed write.
            if (FWriter->FFlushFailed)
                throw EWriteFailed();
            if (Comparing)
                CheckAligned(Strict);

            if (FEventsDone)
                FEventsDone = false;
            else
                FHost.ProcessEvents();
            while (FState & (StatePause | StateStop)) {
                if (FState & StateStop)
                    throw EAbort();
                FHost.WaitForEvents();
            }

            const uint8_t Code = FReader->ReadByte();
            if (Code <= LastSliceStartCode) {
                // picture and slices; user data go in before the first slice
                if (Code == FirstSliceStartCode && FUserDataMode == ModeAdd) {
                    if (FUserDataRepeat == RepeatEveryGop && FUserDataDue) {
                        WriteUserData();
                        FUserDataDue = false;
                    } else if (FUserDataRepeat == RepeatEveryPicture) {
                        WriteUserData();
                    }
                }
                if (Code == PictureStartCode)
                    FSrcCentreOffsets = FDstCentreOffsets = 0; // until its coding extension
                if (Code == PictureStartCode && FPulldown != PulldownNone) {
                    RewritePictureHeader();
                } else {
                    WriteStartCode(Code);
                    CopyToStartCode(TakeSlices);
                }
            } else {
                switch (Code) {
                case UserDataStartCode:
                    if (FUserDataMode <= ModeKeep) {
                        WriteStartCode(Code);
                        CopyToStartCode(TakeSlices);
                    } else {
                        HandleUserData();
                    }
                    break;

                case SequenceHeaderCode:
                    if (FCutEnabled) {
                        FSequenceCount = CheckedCast<uint32_t>(int64_t{FSequenceCount} + 1);
                        if (int64_t{FSequenceCount} == int64_t{FCutSequence}) {
                            // The part ends here: its last bytes must reach the file.
                            CompleteBits();
                            if (FWriter->Close() != 0 || FWriter->FFlushFailed)
                                throw EWriteFailed();
                            ShowError(NextDestFile());
                            if (FErrorCode != 0) {
                                ErrorShown = true;
                                throw EAbort();
                            }
                        }
                    }
                    if (ChangeSequenceHeader) {
                        RewriteSequenceHeader();
                    } else {
                        WriteStartCode(Code);
                        CopyToStartCode(TakeSlices);
                    }
                    break;

                case ExtensionStartCode:
                    RewriteExtension();
                    break;

                case SequenceEndCode:
                    if (!FRemoveSeqEnd)
                        WriteStartCode(Code);
                    CopyToStartCode(TakeSlices);
                    break;

                case GroupStartCode:
                    if (FUserDataMode == ModeAdd) {
                        if (FUserDataRepeat == RepeatOnce && !FUserDataDone) {
                            WriteUserData();
                            FUserDataDone = true;
                        } else if (FUserDataRepeat == RepeatEveryGop) {
                            FUserDataDue = true;
                        }
                    }
                    if (ChangeGopHeader) {
                        RewriteGopHeader();
                    } else {
                        WriteStartCode(Code);
                        CopyToStartCode(TakeSlices);
                    }
                    break;

                default:
                    if (FRemoveJunk) {
                        DropToStartCode();
                    } else {
                        WriteStartCode(Code);
                        CopyToStartCode(TakeSlices);
                    }
                    break;
                }
            }

            // A prefix that ends the file leaves the reader in its end state.
            FBytesDone = FReader->FPos >= 0 ? FReader->FPos : FReader->FFileSize;
        }
    } catch (const EAbort &) {
        // End of the source, a stop request or a failed cut: the last bits a
        // rewriter wrote and the bytes held in the window belong to the
        // destination.
        if (FWriter) {
            CompleteBits();
            if (FWindowCount > 0)
                FWriter->WriteByte(FWindow[0]);
            if (FWindowCount > 1)
                FWriter->WriteByte(FWindow[1]);
            if (FWindowCount > 2)
                FWriter->WriteByte(FWindow[2]);
        }
        // A block read that failed is not the end of the source: the
        // destination is incomplete.
        if (FReader && FReader->FReadFailed) {
            ShowError(ErrReadBufRepos);
            ErrorShown = true;
        }
        ReachedEnd = !ErrorShown && !(FState & StateStop);
        if ((FState & StateStop) && FReader)
            FStoppedAt = FReader->FPos >= 0 ? FReader->FPos : FReader->FFileSize;
    } catch (const ELengthChanged &) {
        // FScan tells where; nothing was written.
    } catch (const EWriteFailed &) {
        ShowError(ErrWriteBufFlush);
        ErrorShown = true;
    } catch (...) {
        ShowError(ErrQuodException);
        ErrorShown = true;
    }

    if (Comparing && FWriter) {
        FWriter->Flush(); // the last bytes compared; a failure shows below
        FScan = std::move(FCompare->FResult);
        FScan.Written = FWriter->Given();
        FScanComplete = ReachedEnd && !FWriter->FFlushFailed && FScan.MisalignedAt < 0;
        if (FScanComplete && Strict && FReader && FScan.Written != FReader->FFileSize) {
            FScan.MisalignedAt = FScan.Written < FReader->FFileSize ? FScan.Written : FReader->FFileSize;
            FScanComplete = false;
        }
    }
    FreeReader();
    if (FWriter) {
        // Writes out what the writer holds; a failure here still makes the
        // destination incomplete.
        const bool Failed = FWriter->Close() != 0 || FWriter->FFlushFailed;
        if (Failed && !ErrorShown)
            ShowError(ErrWriteBufFlush);
    }
    FreeWriter();
}

void TQuodlify::CheckAligned(bool Strict)
{
    // What was written since the last start code is compared now, under the
    // alignment it was written in.
    TWBuff &W = *FWriter;
    if (W.Flush() != 0)
        throw EWriteFailed();
    // Between two start codes a pass that keeps every length has produced
    // as many bytes as it has consumed (a pending bit byte counts as one;
    // the held prefix is neither).
    TCompareSink &C = *FCompare;
    const int64_t Consumed = (FReader->FPos >= 0 ? FReader->FPos : FReader->FFileSize) - FWindowCount;
    const int64_t Produced = W.Given() + (W.FBitCount > 0 ? 1 : 0);
    if (Consumed == Produced + C.FDelta)
        return;
    if (Strict) {
        C.FResult.MisalignedAt = Consumed;
        throw ELengthChanged();
    }
    ++C.FResult.Realigned;
    C.Realign(Consumed - Produced);
}
