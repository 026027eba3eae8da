// The rewriting pass: one forward copy of the source into the destination,
// start code by start code, handing the headers an option touches to their
// rewriters.
#include "engine/Checked.h"
#include "engine/Engine.h"

namespace {

// The writer could not write to its file: the pass ends with ErrWriteBufFlush.
struct EWriteFailed {};

// A scan for an in-place change met a header whose output length differs
// from the source's.
struct ELengthChanged {};

} // namespace

namespace {

// The settings of one pass, for the pass only.
struct TSettingsFor {
    const TPassSettings *&Set;
    TSettingsFor(const TPassSettings *&Slot, const TPassSettings &S) : Set(Slot) { Set = &S; }
    ~TSettingsFor() { Set = nullptr; }
    TSettingsFor(const TSettingsFor &) = delete;
    TSettingsFor &operator=(const TSettingsFor &) = delete;
};

} // namespace

TPassResult TEngine::RewriteStream(const std::string &SrcName, const std::string &DstName, const TPassSettings &Set)
{
    const TSettingsFor For(FSet, Set);
    FError = TError{};
    FReadProblem = TReadProblem{};
    FScan = TCompareResult{};
    FScanComplete = false;
    Fail(OpenFiles(SrcName, DstName));
    if (FErrorCode == 0) {
        RunPass(false);
    } else {
        // Nothing stays open after a pass that could not begin.
        FreeWriter();
        FreeReader();
    }
    return PassResult();
}

TPassResult TEngine::ScanStream(const std::string &SrcName, const TPassSettings &Set, bool Strict)
{
    const TSettingsFor For(FSet, Set);
    FError = TError{};
    FReadProblem = TReadProblem{};
    FScan = TCompareResult{};
    FScanComplete = false;
    Fail(OpenSource(SrcName));
    if (FErrorCode != 0) {
        FreeReader();
    } else {
        FSrcFileName = SrcName;
        // Nothing is written: the comparing writer needs no buffer to speak of.
        FWriter.reset(new (std::nothrow) TWBuff(4096));
        if (!FWriter || FWriter->FError != 0) {
            FreeWriter();
            FreeReader();
            Fail(ErrWriteBufInit);
        } else {
            FCompare = std::make_unique<TCompareSink>(*FReader);
            FWriter->OpenSink(*FCompare);
            RunPass(Strict);
            FCompare.reset();
        }
    }
    return PassResult();
}

TPassResult TEngine::PassResult() const
{
    TPassResult R;
    R.Error = FError;
    R.ReadProblem = FReadProblem;
    R.Stopped = (FState & StateStop) != 0;
    R.StoppedAt = FStoppedAt;
    R.FieldCount = FFieldCount;
    R.DisplayedFields = FDisplayedFields;
    R.SequenceCount = FSequenceCount;
    R.Destination = FDstFileName;
    R.Scan = FScan;
    R.ScanComplete = FScanComplete;
    return R;
}

void TEngine::RunPass(bool Strict)
{
    const bool Comparing = FCompare != nullptr;
    bool ReachedEnd = false;
    bool ErrorShown = false;
    try {
        FBytesDone = 0;
        FUserDataDone = false;
        FUserDataDue = false;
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

        const bool ChangeSequenceHeader = FSet->ChangeSize || FSet->ChangeAspect || FSet->ChangeFrameRate ||
                                          FSet->ChangeBitRate || FSet->ChangeIntraMatrix || FSet->ChangeNonIntraMatrix;
        const bool ChangeGopHeader = FSet->ResetTimeStamps || FSet->ZeroBrokenLink || FSet->Pulldown != TPulldownMode::None;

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
                if (Code == FirstSliceStartCode && FSet->UserData == TChangeMode::Add) {
                    if (FSet->UserDataRepeat == TUserDataRepeat::EveryGop && FUserDataDue) {
                        WriteUserData();
                        FUserDataDue = false;
                    } else if (FSet->UserDataRepeat == TUserDataRepeat::EveryPicture) {
                        WriteUserData();
                    }
                }
                if (Code == PictureStartCode)
                    FSrcCentreOffsets = FDstCentreOffsets = 0; // until its coding extension
                if (Code == PictureStartCode && FSet->Pulldown != TPulldownMode::None) {
                    RewritePictureHeader();
                } else {
                    WriteStartCode(Code);
                    CopyToStartCode(TakeSlices);
                }
            } else {
                switch (Code) {
                case UserDataStartCode:
                    if (FSet->UserData == TChangeMode::Keep) {
                        WriteStartCode(Code);
                        CopyToStartCode(TakeSlices);
                    } else {
                        HandleUserData();
                    }
                    break;

                case SequenceHeaderCode:
                    if (FSet->Cut) {
                        FSequenceCount = CheckedCast<uint32_t>(int64_t{FSequenceCount} + 1);
                        if (int64_t{FSequenceCount} == int64_t{FSet->CutSequence}) {
                            // The part ends here: its last bytes must reach the file.
                            CompleteBits();
                            if (FWriter->Close() != 0 || FWriter->FFlushFailed)
                                throw EWriteFailed();
                            Fail(NextDestFile());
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
                    if (!FSet->RemoveSeqEnd)
                        WriteStartCode(Code);
                    CopyToStartCode(TakeSlices);
                    break;

                case GroupStartCode:
                    if (FSet->UserData == TChangeMode::Add) {
                        if (FSet->UserDataRepeat == TUserDataRepeat::Once && !FUserDataDone) {
                            WriteUserData();
                            FUserDataDone = true;
                        } else if (FSet->UserDataRepeat == TUserDataRepeat::EveryGop) {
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
                    if (FSet->RemoveJunk) {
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
            Fail(ErrReadBufRepos);
            ErrorShown = true;
        }
        ReachedEnd = !ErrorShown && !(FState & StateStop);
        if ((FState & StateStop) && FReader)
            FStoppedAt = FReader->FPos >= 0 ? FReader->FPos : FReader->FFileSize;
    } catch (const ELengthChanged &) {
        // FScan tells where; nothing was written.
    } catch (const EWriteFailed &) {
        Fail(ErrWriteBufFlush);
        ErrorShown = true;
    } catch (const ERangeError &) {
        // A value that does not fit its field. (Anything else, such as a
        // failed allocation, is no fault of the stream: it goes to the
        // caller.)
        Fail(ErrQuodException);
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
            Fail(ErrWriteBufFlush);
    }
    FreeWriter();
}

void TEngine::CheckAligned(bool Strict)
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
