// The visitors of the header descriptions (Syntax.h): reading a header into
// its record, rewriting it field by field from source to destination,
// writing a record as bytes, walking a record's fields by name, and
// measuring a header against the next start code. Everything is resolved at
// compile time: a description walked by a visitor is a plain sequence of bit
// reads and writes.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>

#include "engine/BitFields.h"
#include "engine/Syntax.h"

// The type of a member a member pointer names.
template <auto M>
struct TMemberOf;
template <class C, class T, T C::*M>
struct TMemberOf<M> {
    using Type = T;
    using Record = C;
};

// Groups and matrices from Field<>: a visitor that reads or writes the
// flag as a field (the reader, the writer) derives from this and supplies
// Rec() (its record) and MatrixByte(V).
template <class TVisitor>
class TFlagsAsFields {
public:
    template <auto M, class TBody>
    void Group(const char *Name, TBody &&Body)
    {
        if (Self().template Field<M>(Name, 1) != 0)
            Body();
    }

    template <auto Load, auto Values>
    void Matrix(const char *Name, const char *)
    {
        if (Self().template Field<Load>(Name, 1) == 1)
            for (auto &V : Self().Rec().*Values)
                Self().MatrixByte(V);
    }

private:
    TVisitor &Self() { return static_cast<TVisitor &>(*this); }
};

// Reads a header into Out. With Last, the reading ends after that field:
// the fields after it are neither read nor stored.
template <class TRec, auto Last = nullptr>
class TFieldReader : public TFlagsAsFields<TFieldReader<TRec, Last>> {
public:
    TFieldReader(TRBuff &R, TRec &Out) : FR(R), FOut(Out) {}

    template <auto M>
    uint32_t Field(const char *, uint8_t Count)
    {
        if (FDone)
            return 0;
        const uint32_t Value = FR.ReadBits(Count);
        FOut.*M = static_cast<typename TMemberOf<M>::Type>(Value);
        if (Is<M, Last>)
            FDone = true;
        return Value;
    }

    uint32_t Bits(const char *, uint8_t Count) { return FDone ? 0 : FR.ReadBits(Count); }

    void Marker(const char *Name) { Bits(Name, 1); }

    TRec &Rec() { return FOut; }
    void MatrixByte(uint8_t &V) { V = static_cast<uint8_t>(FR.ReadBits(8)); }

private:
    TRBuff &FR;
    TRec &FOut;
    bool FDone = false;
};

// What a rewriter decides, field by field; a rewriter's policy derives from
// it and hides what it decides otherwise:
//   Changes<M>()  whether the field gets a new value (else it is copied)
//   Value<M>()    the new value (range-checked against the field's width)
//   Observes<M>   whether Seen<M>(Old) wants the source's value of the field
//   Matrix<Load, Values>(R, W)  the load flag and the matrix
//   RepairMarkers  marker bits written as 1 (else copied)
struct TKeepFields {
    static constexpr bool RepairMarkers = false;
    template <auto M>
    static constexpr bool Observes = false;
    template <auto M>
    bool Changes() const
    {
        return false;
    }
    template <auto M>
    int64_t Value() const
    {
        return 0;
    }
    template <auto M>
    void Seen(uint32_t)
    {
    }
    template <auto Load, auto Values>
    void Matrix(TRBuff &R, TWBuff &W)
    {
        if (CopyBits(R, W, 1) == 1)
            for (int I = 0; I < 16; ++I)
                CopyBits(R, W, 32);
    }
};

// Rewrites a header from the reader to the writer as Policy decides. Each
// field is written as soon as it is read, so that where the source ends
// inside the header, the destination holds what was read of it. Copied
// fields that nothing observes are copied together, up to 32 bits at a time
// (the same bits as one by one); Field() returns the source's value of the
// fields the policy observes. In a group the source has and the destination
// does not, the fields are dropped; in one the destination has and the
// source does not, the new values are inserted. Use it through
// RewriteFields, which copies what is still pending at the end.
template <class Policy>
class TFieldRewriter {
public:
    TFieldRewriter(TRBuff &R, TWBuff &W, Policy &P) : FR(R), FW(W), FP(P) {}

    template <auto M>
    uint32_t Field(const char *Name, uint8_t Count)
    {
        if (FMode == TMode::Drop)
            return FR.ReadBits(Count);
        if (FMode == TMode::Insert) {
            FW.WriteBits(Count, CheckFits(FP.template Value<M>(), Count, Name));
            return 0;
        }
        const bool Change = FP.template Changes<M>();
        if constexpr (!Policy::template Observes<M>) {
            if (!Change) {
                Copy(Count);
                return 0;
            }
        }
        Flush();
        const uint32_t Old =
            Change ? ReplaceField(FR, FW, Count, FP.template Value<M>(), Name) : CopyBits(FR, FW, Count);
        FP.template Seen<M>(Old);
        return Old;
    }

    uint32_t Bits(const char *, uint8_t Count)
    {
        if (FMode == TMode::Drop)
            return FR.ReadBits(Count);
        if (FMode == TMode::Insert)
            FW.WriteBits(Count, 0);
        else
            Copy(Count);
        return 0;
    }

    void Marker(const char *)
    {
        if (FMode == TMode::Drop) {
            FR.ReadBits(1);
        } else if (FMode == TMode::Insert) {
            FW.WriteBits(1, 1);
        } else if constexpr (Policy::RepairMarkers) {
            Flush();
            ReplaceBits(FR, FW, 1, 1);
        } else {
            Copy(1);
        }
    }

    // Groups are not nested: the flag is always read in the edit mode.
    template <auto M, class TBody>
    void Group(const char *Name, TBody &&Body)
    {
        Flush();
        const bool Change = FP.template Changes<M>();
        const uint32_t Src = Change ? ReplaceField(FR, FW, 1, FP.template Value<M>(), Name) : CopyBits(FR, FW, 1);
        FP.template Seen<M>(Src);
        const uint32_t Dst = Change ? static_cast<uint32_t>(FP.template Value<M>()) : Src;
        if (Src == 0 && Dst == 0)
            return;
        FMode = Src == 0 ? TMode::Insert : Dst == 0 ? TMode::Drop : TMode::Edit;
        Body();
        Flush();
        FMode = TMode::Edit;
    }

    template <auto Load, auto Values>
    void Matrix(const char *, const char *)
    {
        Flush();
        FP.template Matrix<Load, Values>(FR, FW);
    }

    // Copies the fields still pending.
    void Flush()
    {
        if (FPending > 0) {
            const uint8_t Count = FPending;
            FPending = 0;
            CopyBits(FR, FW, Count);
        }
    }

private:
    enum class TMode : uint8_t { Edit, Drop, Insert };

    void Copy(uint8_t Count)
    {
        if (FPending + Count > 32)
            Flush();
        FPending = static_cast<uint8_t>(FPending + Count);
    }

    TRBuff &FR;
    TWBuff &FW;
    Policy &FP;
    TMode FMode = TMode::Edit;
    uint8_t FPending = 0; // bits of copied fields not yet copied
};

// Rewrites one header: Syntax(Rewriter) walks its description, e.g.
// [](auto &S) { GopHeaderSyntax(S); }.
template <class Policy, class TSyntax>
void RewriteFields(TRBuff &R, TWBuff &W, Policy &P, TSyntax &&Syntax)
{
    TFieldRewriter<Policy> Rewriter(R, W, P);
    Syntax(Rewriter);
    Rewriter.Flush();
}

// Writes a record as bytes, most significant bit first; fields no record
// keeps are zero. Bytes() completes the last byte with zero bits.
template <class TRec>
class TFieldWriter : public TFlagsAsFields<TFieldWriter<TRec>> {
public:
    explicit TFieldWriter(const TRec &In) : FIn(In) {}

    void Put(uint8_t Count, uint32_t Value)
    {
        for (uint8_t I = Count; I-- > 0;) {
            FAcc = static_cast<uint8_t>((FAcc << 1) | ((Value >> I) & 1u));
            if (++FCount == 8) {
                FOut += static_cast<char>(FAcc);
                FAcc = 0;
                FCount = 0;
            }
        }
    }

    template <auto M>
    uint32_t Field(const char *Name, uint8_t Count)
    {
        const uint32_t Value = CheckFits(FIn.*M, Count, Name);
        Put(Count, Value);
        return Value;
    }

    uint32_t Bits(const char *, uint8_t Count)
    {
        Put(Count, 0);
        return 0;
    }

    void Marker(const char *) { Put(1, 1); }

    const TRec &Rec() const { return FIn; }
    void MatrixByte(uint8_t V) { Put(8, V); }

    std::string Bytes()
    {
        if (FCount > 0)
            Put(static_cast<uint8_t>(8 - FCount), 0);
        return FOut;
    }

private:
    const TRec &FIn;
    std::string FOut;
    uint8_t FAcc = 0;
    uint8_t FCount = 0;
};

// Writes a record's fields into the pass's writer, as TFieldWriter writes
// them into bytes: fields no record keeps are zero, markers 1.
template <class TRec>
class TFieldEmitter : public TFlagsAsFields<TFieldEmitter<TRec>> {
public:
    TFieldEmitter(TWBuff &W, const TRec &In) : FW(W), FIn(In) {}

    template <auto M>
    uint32_t Field(const char *Name, uint8_t Count)
    {
        const uint32_t Value = CheckFits(FIn.*M, Count, Name);
        FW.WriteBits(Count, Value);
        return Value;
    }

    uint32_t Bits(const char *, uint8_t Count)
    {
        FW.WriteBits(Count, 0);
        return 0;
    }

    void Marker(const char *) { FW.WriteBits(1, 1); }

    const TRec &Rec() const { return FIn; }
    void MatrixByte(uint8_t V) { FW.WriteBits(8, V); }

private:
    TWBuff &FW;
    const TRec &FIn;
};

// Walks the fields a record keeps in the description's order, calling
// Visit(Name, Value) with the record's member: a group's flag and its fields
// (whatever the flag), a matrix's load flag and the matrix. Fields no record
// keeps and markers are passed over. Use it through ForEachField.
template <class TRec, class TVisit>
class TFieldWalker {
public:
    TFieldWalker(TRec &Rec, TVisit &Visit) : FRec(Rec), FVisit(Visit) {}

    template <auto M>
    uint32_t Field(const char *Name, uint8_t)
    {
        FVisit(Name, FRec.*M);
        return static_cast<uint32_t>(FRec.*M);
    }

    uint32_t Bits(const char *, uint8_t) { return 0; }

    void Marker(const char *) {}

    template <auto M, class TBody>
    void Group(const char *Name, TBody &&Body)
    {
        Field<M>(Name, 1);
        Body();
    }

    template <auto Load, auto Values>
    void Matrix(const char *LoadName, const char *Name)
    {
        Field<Load>(LoadName, 1);
        FVisit(Name, FRec.*Values);
    }

private:
    TRec &FRec;
    TVisit &FVisit;
};

// Visit(Name, Value) for each field of Rec that Syntax describes, e.g.
// ForEachField(Film, [](auto &S) { GopHeaderSyntax(S); }, Print). Rec may
// be const.
template <class TRec, class TSyntax, class TVisit>
void ForEachField(TRec &Rec, TSyntax &&Syntax, TVisit &&Visit)
{
    TFieldWalker<TRec, std::remove_reference_t<TVisit>> Walker(Rec, Visit);
    Syntax(Walker);
}

// Walks a description over the bytes of a header, Count of them, from bit
// FromBit on (after an extension's identifier), reading the flags that
// decide which fields follow, and measures the fields: Fits() when every
// one lies within the bytes. A flag beyond them reads as 0.
class TFieldMeasure {
public:
    TFieldMeasure(const uint8_t *Bytes, int32_t Count, uint32_t FromBit)
        : FBytes(Bytes), FLimit(static_cast<uint32_t>(Count) * 8), FBit(FromBit)
    {
    }

    template <auto M>
    uint32_t Field(const char *, uint8_t Count)
    {
        return Take(Count);
    }

    uint32_t Bits(const char *, uint8_t Count) { return Take(Count); }

    void Marker(const char *) { Take(1); }

    template <auto M, class TBody>
    void Group(const char *, TBody &&Body)
    {
        if (Take(1) != 0)
            Body();
    }

    template <auto Load, auto Values>
    void Matrix(const char *, const char *)
    {
        if (Take(1) == 1)
            FBit += 8 * static_cast<uint32_t>(std::tuple_size_v<typename TMemberOf<Values>::Type>);
    }

    bool Fits() const { return FBit <= FLimit; }
    uint32_t Measured() const { return FBit; } // bits, FromBit included

private:
    uint32_t Take(uint8_t Count)
    {
        uint32_t Value = 0;
        for (uint8_t I = 0; I < Count; ++I, ++FBit) {
            const uint32_t Bit = FBit < FLimit ? (FBytes[FBit / 8] >> (7 - FBit % 8)) & 1u : 0u;
            Value = (Value << 1) | Bit;
        }
        return Value;
    }

    const uint8_t *FBytes;
    uint32_t FLimit;
    uint32_t FBit;
};

// Walks a description over the bytes of a header as TFieldMeasure does and
// takes the values of the fields Wanted: Found<M>() when all the bits of M
// lie within the bytes, and Value<M>().
template <auto... Wanted>
class TFieldPeek : public TFieldMeasure {
public:
    using TFieldMeasure::TFieldMeasure;

    template <auto M>
    uint32_t Field(const char *Name, uint8_t Count)
    {
        const uint32_t Value = TFieldMeasure::template Field<M>(Name, Count);
        if constexpr (IndexOf<M>() < sizeof...(Wanted)) {
            FFound[IndexOf<M>()] = Fits();
            FValues[IndexOf<M>()] = Value;
        }
        return Value;
    }

    template <auto M>
    bool Found() const
    {
        return FFound[Index<M>()];
    }
    template <auto M>
    uint32_t Value() const
    {
        return FValues[Index<M>()];
    }

private:
    template <auto M>
    static constexpr size_t IndexOf()
    {
        constexpr bool Matches[] = {Is<M, Wanted>...};
        for (size_t I = 0; I < sizeof...(Wanted); ++I)
            if (Matches[I])
                return I;
        return sizeof...(Wanted);
    }
    template <auto M>
    static constexpr size_t Index()
    {
        static_assert(IndexOf<M>() < sizeof...(Wanted), "a field not peeked");
        return IndexOf<M>();
    }

    bool FFound[sizeof...(Wanted)] = {};
    uint32_t FValues[sizeof...(Wanted)] = {};
};

// The longest header, a sequence header with both matrices, has 136 bytes
// after its start code; with two more, the bytes right after it are seen.
constexpr int32_t HeaderPeekSize = 138;

// The bytes of the header at the reader's next byte and after it, peeked
// without consuming them (also across the reader's block boundary), and
// where the next start code prefix begins in them.
struct THeaderAhead {
    explicit THeaderAhead(const TRBuff &R);

    // Whether the header, its fields from bit FromBit on as its description
    // measures them (Syntax(Measure)), ends before the next start code. It
    // is cut short when a prefix 00 00 01 begins inside its bytes, or when
    // the bytes right after them are 01 or 00 01 (a prefix that would take
    // its last bytes, once written as zero). A stream that conforms has a
    // start code prefix or zero stuffing right after a header. A header the
    // source ends in is not cut short: the end of the pass completes it.
    template <class TSyntax>
    bool Holds(uint32_t FromBit, TSyntax &&Syntax) const
    {
        TFieldMeasure Measure(Bytes, Count, FromBit);
        Syntax(Measure);
        return HoldsBytes(Measured(Measure));
    }

    // Holds, and more: the header lies within the bytes peeked (the source
    // does not end inside it), and only zero bytes stand between its last
    // byte and the next start code (or the end of the source). Its length
    // is then all its own: it can be written longer or shorter.
    template <class TSyntax>
    bool HoldsExactly(uint32_t FromBit, TSyntax &&Syntax) const
    {
        TFieldMeasure Measure(Bytes, Count, FromBit);
        Syntax(Measure);
        const int32_t End = Measured(Measure);
        if (!Measure.Fits() || !HoldsBytes(End))
            return false;
        const int32_t Stop = PrefixAt >= 0 ? PrefixAt : Count;
        if (PrefixAt < 0 && Count == HeaderPeekSize)
            return false; // neither a start code nor the end of the source within reach
        for (int32_t I = End; I < Stop; ++I)
            if (Bytes[I] != 0)
                return false;
        return true;
    }

    uint8_t Bytes[HeaderPeekSize];
    int32_t Count = 0;     // bytes peeked: fewer at the end of the source
    int32_t PrefixAt = -1; // where the first prefix in them begins, or -1

private:
    // The bytes a measured header takes.
    static int32_t Measured(const TFieldMeasure &Measure)
    {
        return static_cast<int32_t>((int64_t{Measure.Measured()} + 7) / 8);
    }
    // Whether a header of End bytes ends before the next start code.
    bool HoldsBytes(int32_t End) const
    {
        if (PrefixAt >= 0 && PrefixAt < End)
            return false;
        if (End < Count && Bytes[End] == 0x01)
            return false;
        return !(End + 1 < Count && Bytes[End] == 0x00 && Bytes[End + 1] == 0x01);
    }
};
