/*
 * Compiles each pattern twice with PCRE2, once for UTF-16 text and once for UTF-8 bytes, so a
 * caller can search either without converting it. The templates take a traits struct per width:
 * Compiled owns the code and match context, and ThreadScratch holds the buffers that a match
 * writes to. Compile builds everything before the Regex exists; afterwards matches only read the
 * shared Impl, which is why threads can use it together. Runaway patterns are stopped by counted
 * limits and surface as RegexMatchLimitError.
 */
#include "Norvane.Core/Text/Regex.h"

// Must come before the include. Zero leaves out the generic names tied to one width, so the code
// has to use the _8 and _16 functions by name.
#define PCRE2_CODE_UNIT_WIDTH 0
#include <pcre2.h>

#include <vector>

namespace Norvane {

namespace {

// Roughly what PCRE2's interpreter gets through well inside two seconds; the JIT counts
// fewer, cheaper steps, so the bound holds for both.
constexpr uint32_t MatchLimit = 10'000'000;
// Bounds how deeply the interpreter nests its backtracking, and with it the memory used; JIT code
// ignores this limit and is held by its stack size instead.
constexpr uint32_t DepthLimit = 1'000'000;
// The JIT stack starts at 32 KiB and may grow to 4 MiB. A match that needs more ends with
// PCRE2_ERROR_JIT_STACKLIMIT, which counts as a limit error below.
constexpr size_t JitStackStart = 32 * 1024;
constexpr size_t JitStackMax = 4 * 1024 * 1024;

// The PCRE2 functions of one code-unit width, so that the 8-bit and 16-bit paths share code.
#define NORVANE_PCRE2_TRAITS(W, CharT)                                                                                 \
    struct Pcre##W                                                                                                     \
    {                                                                                                                  \
        using Char = CharT;                                                                                            \
        using Code = pcre2_code_##W;                                                                                   \
        using MatchData = pcre2_match_data_##W;                                                                        \
        using MatchContext = pcre2_match_context_##W;                                                                  \
        using JitStack = pcre2_jit_stack_##W;                                                                          \
        static Code* Compile(const Char* p, size_t n, uint32_t o, int* e, PCRE2_SIZE* off)                             \
        {                                                                                                              \
            return pcre2_compile_##W(reinterpret_cast<PCRE2_SPTR##W>(p), n, o, e, off, nullptr);                       \
        }                                                                                                              \
        static void JitCompile(Code* c) { pcre2_jit_compile_##W(c, PCRE2_JIT_COMPLETE); }                              \
        static void FreeCode(Code* c) { pcre2_code_free_##W(c); }                                                      \
        static MatchContext* NewContext() { return pcre2_match_context_create_##W(nullptr); }                          \
        static void FreeContext(MatchContext* c) { pcre2_match_context_free_##W(c); }                                  \
        static void SetLimits(MatchContext* c)                                                                         \
        {                                                                                                              \
            pcre2_set_match_limit_##W(c, MatchLimit);                                                                  \
            pcre2_set_depth_limit_##W(c, DepthLimit);                                                                  \
        }                                                                                                              \
        static void AssignStack(MatchContext* c, JitStack* (*fn)(void*))                                               \
        {                                                                                                              \
            pcre2_jit_stack_assign_##W(c, fn, nullptr);                                                                \
        }                                                                                                              \
        static JitStack* NewStack() { return pcre2_jit_stack_create_##W(JitStackStart, JitStackMax, nullptr); }        \
        static void FreeStack(JitStack* s) { pcre2_jit_stack_free_##W(s); }                                            \
        static MatchData* NewData(uint32_t pairs) { return pcre2_match_data_create_##W(pairs, nullptr); }              \
        static void FreeData(MatchData* d) { pcre2_match_data_free_##W(d); }                                           \
        static int Match(const Code* c, const Char* s, size_t n, size_t start, MatchData* d, MatchContext* ctx)        \
        {                                                                                                              \
            return pcre2_match_##W(c, reinterpret_cast<PCRE2_SPTR##W>(s), n, start, 0, d, ctx);                        \
        }                                                                                                              \
        static PCRE2_SIZE* Ovector(MatchData* d) { return pcre2_get_ovector_pointer_##W(d); }                          \
        static uint32_t CaptureCount(const Code* c)                                                                    \
        {                                                                                                              \
            uint32_t n = 0;                                                                                            \
            pcre2_pattern_info_##W(c, PCRE2_INFO_CAPTURECOUNT, &n);                                                    \
            return n;                                                                                                  \
        }                                                                                                              \
    };

// Both structs have the same member names, so the templates below accept either as P.
NORVANE_PCRE2_TRAITS(8, char)
NORVANE_PCRE2_TRAITS(16, char16_t)
#undef NORVANE_PCRE2_TRAITS

QString ErrorMessage(int code)
{
    // PCRE2 returns a negative number for an unknown code or a message that does not fit, and then
    // the bare code is shown. The error codes are shared by both widths, so the 16-bit function
    // also serves errors of the 8-bit compile.
    PCRE2_UCHAR16 buffer[256];
    const int n = pcre2_get_error_message_16(code, buffer, std::size(buffer));
    return n < 0 ? QStringLiteral("Regular expression error %1.").arg(code)
                 : QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer), n);
}

// Running out of steps, depth, heap or JIT stack all mean that the pattern is too costly for this
// subject, so callers see one kind of error for them.
bool IsLimitError(int rc)
{
    return rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT
        || rc == PCRE2_ERROR_JIT_STACKLIMIT || rc == PCRE2_ERROR_NOMEMORY;
}

// Expects a negative code other than PCRE2_ERROR_NOMATCH, which Find handles first as an ordinary
// result.
[[noreturn]] void ThrowMatchError(int rc)
{
    if (IsLimitError(rc))
        throw RegexMatchLimitError();
    throw InvalidOperationError(ErrorMessage(rc));
}

// Match data and the JIT stack are per thread, so one compiled expression serves many
// threads without locks and a match allocates nothing once the thread has warmed up.
template <typename P> struct ThreadScratch
{
    typename P::MatchData* data = nullptr;
    uint32_t pairs = 0;
    typename P::JitStack* stack = nullptr;

    // Runs when the thread ends, as the only instances are the thread_local ones made in Current.
    // A thread that never used the JIT has no stack to free.
    ~ThreadScratch()
    {
        if (data)
            P::FreeData(data);
        if (stack)
            P::FreeStack(stack);
    }

    // Returns a block with room for at least the wanted offset pairs. It grows but never shrinks,
    // so expressions with fewer groups reuse it. The next match of the same width on this thread
    // overwrites the contents, so offsets must be read out before then.
    typename P::MatchData* Data(uint32_t wanted)
    {
        if (pairs < wanted) {
            if (data)
                P::FreeData(data);
            data = P::NewData(wanted);
            if (!data)
                throw RegexMatchLimitError();
            pairs = wanted;
        }
        return data;
    }

    static ThreadScratch& Current()
    {
        // One instance per thread and per width, since each P makes its own class with its own
        // variable.
        thread_local ThreadScratch scratch;
        return scratch;
    }

    // PCRE2 calls this on the thread that is matching, just before it runs JIT code. That lets one
    // shared context give every thread its own stack. If no stack can be made, the null result
    // tells PCRE2 to use its small default on the machine stack.
    static typename P::JitStack* StackOfThread(void*)
    {
        ThreadScratch& s = Current();
        if (!s.stack)
            s.stack = P::NewStack();
        return s.stack;
    }
};

// Owns the code and the context, both freed by the destructor; copying is deleted because two
// owners would free them twice. Build is meant to run once, before the object is shared.
template <typename P> struct Compiled
{
    typename P::Code* code = nullptr;
    typename P::MatchContext* context = nullptr;
    // Group 0, the whole match, always takes one pair, hence the start value.
    uint32_t pairs = 1;

    Compiled() = default;
    Compiled(const Compiled&) = delete;
    Compiled& operator=(const Compiled&) = delete;
    ~Compiled()
    {
        if (context)
            P::FreeContext(context);
        if (code)
            P::FreeCode(code);
    }

    // Returns the PCRE2 error code (0 when compiled) and the offset of the fault.
    int Build(const typename P::Char* pattern, size_t length, uint32_t options, size_t& errorOffset)
    {
        int error = 0;
        PCRE2_SIZE offset = 0;
        code = P::Compile(pattern, length, options, &error, &offset);
        // After a failure both pointers are still null, so the destructor has nothing to free.
        if (!code) {
            errorOffset = offset;
            return error;
        }
        P::JitCompile(code); // without JIT support the interpreter runs the same code
        // The limits and the stack callback are set once here and only read by matches, so the
        // context can be shared without a lock.
        context = P::NewContext();
        P::SetLimits(context);
        P::AssignStack(context, &ThreadScratch<P>::StackOfThread);
        // The pattern "(a)(b)" has two groups and so needs three pairs. With enough room for all
        // of them, a successful match never returns 0, PCRE2's sign that the offsets did not fit.
        pairs = P::CaptureCount(code) + 1;
        return 0;
    }

    std::optional<RegexMatch> Find(const typename P::Char* subject, size_t length, size_t start) const
    {
        // A start equal to the length is allowed, because an empty match such as "$" can still be
        // found at the very end.
        if (start > length)
            return std::nullopt;
        // Fetched on every call, since the block belongs to the calling thread and not to the
        // expression.
        auto* data = ThreadScratch<P>::Current().Data(pairs);
        const int rc = P::Match(
            code, subject ? subject : reinterpret_cast<const typename P::Char*>(u""), length, start, data, context);
        if (rc == PCRE2_ERROR_NOMATCH)
            return std::nullopt;
        if (rc < 0)
            ThrowMatchError(rc);
        const PCRE2_SIZE* ov = P::Ovector(data);
        // The offsets count code units of this width. For "abc" in "xxabc" they are 2 and 5,
        // giving position 2 and length 3.
        return RegexMatch { qsizetype(ov[0]), qsizetype(ov[1] - ov[0]) };
    }
};

uint32_t CompileOptions(RegexOptions options)
{
    // Invalid sequences in a subject simply match nothing instead of failing the call, so damaged
    // text can still be searched; the pattern itself must be valid. UCP makes \w, \d and \b follow
    // Unicode properties instead of ASCII.
    uint32_t flags = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
    // Ignoring case is the default; the flag switches it off.
    if (!HasFlag(options, RegexOptions::MatchCase))
        flags |= PCRE2_CASELESS;
    return flags;
}

} // namespace

// The limits count work and not clock time, so the same pattern and subject stop at the same point
// on a slow machine. The error is also raised when memory for a match cannot be had.
RegexMatchLimitError::RegexMatchLimitError()
    : TimeoutError(QStringLiteral("The regular expression took too long to match; simplify the pattern."))
{
}

// Filled by Compile and const from then on; copies of a Regex can share it.
struct Regex::Impl
{
    QString pattern;
    RegexOptions options = RegexOptions::None;
    // Used by MatchUtf8; the 16-bit twin serves Match, Replace and the capture count.
    Compiled<Pcre8> narrow;
    Compiled<Pcre16> wide;
};

Regex::Regex(std::shared_ptr<const Impl> impl)
    : m_impl(std::move(impl))
{
}

Regex Regex::Compile(const QString& pattern, RegexOptions options, const QString& parameterName)
{
    auto impl = std::make_shared<Impl>();
    impl->pattern = pattern;
    impl->options = options;
    const uint32_t flags = CompileOptions(options);
    size_t offset = 0;
    // The 16-bit compile comes first so that a reported offset counts characters of the
    // pattern as the user typed it.
    if (const int error
        = impl->wide.Build(reinterpret_cast<const char16_t*>(pattern.utf16()), size_t(pattern.size()), flags, offset)) {
        throw ArgumentError(parameterName, QStringLiteral("%1 (at offset %2)").arg(ErrorMessage(error)).arg(offset));
    }
    // A fault found here is reported without an offset, because it would count bytes: the end of
    // "é(" is offset 2 in UTF-16 but 3 in UTF-8.
    const QByteArray utf8 = pattern.toUtf8();
    if (const int error = impl->narrow.Build(utf8.constData(), size_t(utf8.size()), flags, offset))
        throw ArgumentError(parameterName, ErrorMessage(error));
    return Regex(std::move(impl));
}

QString Regex::Escape(QStringView text)
{
    QString out;
    // Enough for a backslash before every character; only U+0000 takes more, and the string then
    // grows.
    out.reserve(text.size() * 2);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == 0) {
            // The braces end the number, so a digit that follows in the text is not taken into it:
            // "\x0" before "1" would read as "\x01".
            out += QStringLiteral("\\x{0}");
            continue;
        }
        // A backslash before any ASCII character that is neither letter nor digit makes
        // it literal in PCRE2; letters, digits and non-ASCII stand for themselves already.
        if (u < 0x80 && !((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

const QString& Regex::Pattern() const
{
    return m_impl->pattern;
}
RegexOptions Regex::Options() const
{
    return m_impl->options;
}
int Regex::CaptureCount() const
{
    // The stored count includes group 0, which is not a capture.
    return int(m_impl->wide.pairs) - 1;
}

bool Regex::IsMatch(QStringView text) const
{
    // A limit error is thrown through to the caller and not turned into "no match".
    return Match(text).has_value();
}

bool Regex::IsMatchUtf8(QByteArrayView utf8) const
{
    return MatchUtf8(utf8).has_value();
}

std::optional<RegexMatch> Regex::Match(QStringView text, qsizetype start) const
{
    // A negative start is treated as 0, and one past the end finds nothing. Positions are UTF-16
    // units.
    return m_impl->wide.Find(
        reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()), size_t(std::max<qsizetype>(start, 0)));
}

std::optional<RegexMatch> Regex::MatchUtf8(QByteArrayView utf8, qsizetype start) const
{
    // Positions here are bytes and cannot be mixed with those of Match: "a" in "éa" is at 2 here
    // and at 1 there.
    return m_impl->narrow.Find(utf8.data(), size_t(utf8.size()), size_t(std::max<qsizetype>(start, 0)));
}

QString Regex::Replace(QStringView text, QStringView replacement) const
{
    const Compiled<Pcre16>& c = m_impl->wide;
    // All matches are replaced, and a group that took no part in a match inserts nothing instead
    // of raising an error. The overflow flag makes a too small buffer report the size it needs.
    const uint32_t flags = PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_UNSET_EMPTY | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH;
    static const char16_t empty[1] = { 0 };
    const auto* subject = text.isEmpty() ? empty : reinterpret_cast<const char16_t*>(text.utf16());
    const auto* repl = replacement.isEmpty() ? empty : reinterpret_cast<const char16_t*>(replacement.utf16());
    // A first guess that fits when the replacements add little; the extra units also leave room
    // for the closing zero.
    std::vector<char16_t> out(size_t(text.size()) + size_t(replacement.size()) + 64);
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Carries the capacity in and the result length out, so it is set again for each attempt.
        PCRE2_SIZE outLength = out.size();
        auto* data = ThreadScratch<Pcre16>::Current().Data(c.pairs);
        const int rc = pcre2_substitute_16(c.code, reinterpret_cast<PCRE2_SPTR16>(subject), size_t(text.size()), 0,
            flags, data, c.context, reinterpret_cast<PCRE2_SPTR16>(repl), size_t(replacement.size()),
            reinterpret_cast<PCRE2_UCHAR16*>(out.data()), &outLength);
        // The count of replacements may be 0, in which case the buffer holds the unchanged text.
        if (rc >= 0)
            return QString::fromUtf16(out.data(), qsizetype(outLength));
        if (rc == PCRE2_ERROR_NOMEMORY && attempt == 0) {
            // Replacing each of 100 "a" by "bbb" starts with 167 units and needs 301 with the
            // closing zero; the second run then returns 300.
            out.resize(outLength); // the needed length, thanks to OVERFLOW_LENGTH
            continue;
        }
        if (IsLimitError(rc))
            throw RegexMatchLimitError();
        // Remaining errors are blamed on the replacement, for example a reference to a group that
        // the pattern does not have.
        throw ArgumentError(QStringLiteral("replacement"), ErrorMessage(rc));
    }
    throw RegexMatchLimitError();
}

} // namespace Norvane
