// Rewriting of group-of-pictures headers: time codes renumbered from the
// fields written so far (with a pulldown: in displayed frames, drop-frame
// where asked), broken_link cleared, and a log line per GOP while the log
// is visible.
#include <string>
#include <type_traits>
#include <utility>

#include "engine/Checked.h"
#include "engine/Constants.h"
#include "engine/Engine.h"
#include "engine/SyntaxVisitors.h"

namespace {

std::string TimeCodeText(unsigned H, unsigned M, unsigned S, unsigned P)
{
    return std::to_string(H) + "h:" + std::to_string(M) + "m:" + std::to_string(S) + "s:" +
           std::to_string(P) + "f";
}

// Values of a time code are held in bytes: leaving 0..255 is an error.
inline uint8_t Byte(int64_t Value) { return CheckedCast<uint8_t>(Value); }

// A time code: the values of the GOP header's time_code fields.
struct TTimeCode {
    uint8_t Drop = 0, H = 0, M = 0, S = 0, P = 0;
};

// The time code's member for a field of the GOP header, or none.
template <auto F>
constexpr uint8_t TTimeCode::*TimeCodeOf()
{
    if constexpr (std::is_same_v<decltype(F), uint8_t TFilm::*>) {
        constexpr std::pair<uint8_t TFilm::*, uint8_t TTimeCode::*> Fields[] = {
            {&TFilm::DropFrame, &TTimeCode::Drop},       {&TFilm::TimeCodeHours, &TTimeCode::H},
            {&TFilm::TimeCodeMinutes, &TTimeCode::M},    {&TFilm::TimeCodeSeconds, &TTimeCode::S},
            {&TFilm::TimeCodePictures, &TTimeCode::P},
        };
        for (const auto &[Field, Member] : Fields)
            if (Field == F)
                return Member;
    }
    return nullptr;
}

// The GOP header's decisions: with reset time codes, the new time code (and
// drop_frame_flag 0); broken_link cleared; the marker bit always 1. The
// source's time code is kept for the log.
struct TGopEdit : TKeepFields {
    static constexpr bool RepairMarkers = true;
    bool ResetTimeCode = false;
    bool ZeroBrokenLink = false;
    TTimeCode New;
    TTimeCode Old;
    template <auto F>
    static constexpr bool Observes = TimeCodeOf<F>() != nullptr;
    template <auto F>
    bool Changes() const
    {
        return (TimeCodeOf<F>() != nullptr && ResetTimeCode) || (Is<F, &TFilm::BrokenLink> && ZeroBrokenLink);
    }
    template <auto F>
    int64_t Value() const
    {
        if constexpr (constexpr auto Member = TimeCodeOf<F>(); Member != nullptr)
            return New.*Member;
        else
            return 0;
    }
    template <auto F>
    void Seen(uint32_t Value)
    {
        if constexpr (constexpr auto Member = TimeCodeOf<F>(); Member != nullptr)
            Old.*Member = static_cast<uint8_t>(Value);
    }
};

} // namespace

void TEngine::RewriteGopHeader()
{
    WriteStartCode(GroupStartCode);
    FWindowCount = 0; // the held prefix has just been written
    const auto Syntax = [](auto &S) { GopHeaderSyntax(S); };
    // A header cut short by the next start code is copied as it stands (and
    // not logged).
    if (!THeaderAhead(*FReader).Holds(0, Syntax)) {
        CopyToStartCode();
        return;
    }

    // The new time code depends only on the fields written so far, so each
    // field is written as soon as it is read: where the source ends inside
    // the header, what was read of it is in the destination.
    // The pictures of the GOP before this one are all in display order
    // before this GOP's pictures.
    FGopDisplayBase += FGopPictures;
    FGopPictures = 0;
    uint8_t Drop = 0, H = 0, M = 0, S = 0, P = 0;
    if (FSet->Pulldown != TPulldownMode::None) {
        // Displayed frames before this GOP's first picture in display order:
        // at the pulldown's rate, its fields in pairs; removed, the pictures.
        const int64_t Shown =
            FSet->Pulldown == TPulldownMode::Add ? FSet->Cadence.FieldsBefore(FGopDisplayBase) / 2 : FGopDisplayBase;
        const TTimeCodeValue Start{0, FSet->Dst.TimeCodeHours, FSet->Dst.TimeCodeMinutes, FSet->Dst.TimeCodeSeconds,
                                   FSet->Dst.TimeCodePictures};
        int64_t Frames = TimeCodeFrames(Start, FSet->TimeCodeNominal, FSet->TimeCodeDrop) + Shown;
        // After 23:59:59 the labels start again at 00:00:00 (a start given
        // past 23 hours counts on to 31 hours).
        if (Start.Hours < 24)
            Frames %= DayFrames(FSet->TimeCodeNominal, FSet->TimeCodeDrop);
        const TTimeCodeValue Label = TimeCodeLabel(Frames, FSet->TimeCodeNominal, FSet->TimeCodeDrop);
        Drop = Label.Drop;
        H = Label.Hours;
        M = Label.Minutes;
        S = Label.Seconds;
        P = Label.Pictures;
    } else if (FSet->ResetTimeStamps) {
        // Time codes count at the source's nominal rate, whatever rate is written.
        const int64_t Fps = NominalFrameRate(FSrcFilm.FrameRateCode);
        const int64_t F = FFieldCount;
        H = Byte(F / (Fps * 7200));
        M = Byte(F / (Fps * 120) - 60 * int64_t{H});
        S = Byte(F / (Fps * 2) - 3600 * int64_t{H} - 60 * int64_t{M});
        P = Byte(F / 2 - Fps * (3600 * int64_t{H} + 60 * int64_t{M} + S));

        H = Byte(int64_t{H} + FSet->Dst.TimeCodeHours);
        M = Byte(int64_t{M} + FSet->Dst.TimeCodeMinutes);
        S = Byte(int64_t{S} + FSet->Dst.TimeCodeSeconds);
        P = Byte(int64_t{P} + FSet->Dst.TimeCodePictures);

        int64_t Q = P / Fps;
        S = Byte(S + Q);
        P = Byte(P - Q * Fps);
        Q = S / 60;
        M = Byte(M + Q);
        S = Byte(S - 60 * Q);
        Q = M / 60;
        H = Byte(H + Q);
        M = Byte(M - 60 * Q);
        // Hours count 0..23 and then start again at 0; a start given past 23
        // counts on to 31 (time_code_hours has 5 bits).
        H = static_cast<uint8_t>(H % (FSet->Dst.TimeCodeHours < 24 ? 24 : 32));
    }

    TGopEdit Edit;
    Edit.ResetTimeCode = FSet->ResetTimeStamps || FSet->Pulldown != TPulldownMode::None;
    Edit.ZeroBrokenLink = FSet->ZeroBrokenLink;
    Edit.New = {Drop, H, M, S, P};
    RewriteFields(*FReader, *FWriter, Edit, Syntax);

    if (FHost.LogVisible()) {
        const TTimeCode &Old = Edit.Old;
        const TTimeCode &Now = Edit.ResetTimeCode ? Edit.New : Old;
        FHost.LogAdd("drop_field_flag: " + std::to_string(Now.Drop) + " " + TimeCodeText(Old.H, Old.M, Old.S, Old.P) +
                     " => " + TimeCodeText(Now.H, Now.M, Now.S, Now.P) + " fields: " + std::to_string(FFieldCount));
    }

    CopyToStartCode();
}
