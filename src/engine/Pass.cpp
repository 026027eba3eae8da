// The rewriting pass: one forward copy of the source into the destination,
// start code by start code, handing the headers an option touches to their
// rewriters.
#include "engine/Checked.h"
#include "engine/Quodlify.h"

namespace {

// The writer could not write to its file: the pass ends with ErrWriteBufFlush.
struct EWriteFailed {};

} // namespace

void TQuodlify::RewriteStream(const std::string &SrcName, const std::string &DstName)
{
    ShowError(OpenFiles(SrcName, DstName));
    if (FErrorCode != 0)
        return;

    bool ErrorShown = false;
    try {
        FBytesDone = 0;
        FState &= static_cast<uint8_t>(~(StatePause | StateStop));
        FFieldCount = 0;
        FSequenceCount = 0;
        FHost.LogClear();

        const bool ChangeSequenceHeader = FChangeSize || FChangeAspect || FChangeFrameRate ||
                                          FChangeBitRate || FChangeIntraMatrix || FChangeNonIntraMatrix;
        const bool ChangeGopHeader = FResetTimeStamps || FZeroBrokenLink;

        CopyToStartCode();
        for (;;) {
            // The flag is sticky: one look per start code finds any failed write.
            if (FWriter->FFlushFailed)
                throw EWriteFailed();

            FHost.ProcessEvents();
            while (FState & (StatePause | StateStop)) {
                if (FState & StateStop)
                    throw EAbort();
                FHost.WaitForEvents();
            }

            const uint8_t Code = FReader->ReadByte();
            if (Code <= LastSliceStartCode) {
                // picture and slices; user data go in before the first slice
                if (Code == FirstSliceStartCode && FUserDataMode == 1) {
                    if (FUserDataRepeat == 1 && FUserDataDue) {
                        WriteUserData();
                        FUserDataDue = false;
                    } else if (FUserDataRepeat == 2) {
                        WriteUserData();
                    }
                }
                WriteStartCode(Code);
                CopyToStartCode();
            } else {
                switch (Code) {
                case UserDataStartCode:
                    if (FUserDataMode <= 0) {
                        WriteStartCode(Code);
                        CopyToStartCode();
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
                        CopyToStartCode();
                    }
                    break;

                case ExtensionStartCode:
                    RewriteExtension();
                    break;

                case SequenceEndCode:
                    if (!FRemoveSeqEnd)
                        WriteStartCode(Code);
                    CopyToStartCode();
                    break;

                case GroupStartCode:
                    if (FUserDataMode == 1) {
                        if (FUserDataRepeat == 0 && !FUserDataDone) {
                            WriteUserData();
                            FUserDataDone = true;
                        } else if (FUserDataRepeat == 1) {
                            FUserDataDue = true;
                        }
                    }
                    if (ChangeGopHeader) {
                        RewriteGopHeader();
                    } else {
                        WriteStartCode(Code);
                        CopyToStartCode();
                    }
                    break;

                default:
                    if (FRemoveJunk) {
                        DropToStartCode();
                    } else {
                        WriteStartCode(Code);
                        CopyToStartCode();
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
    } catch (const EWriteFailed &) {
        ShowError(ErrWriteBufFlush);
        ErrorShown = true;
    } catch (...) {
        ShowError(ErrQuodException);
        ErrorShown = true;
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
