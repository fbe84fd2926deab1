#include "nalto/dictionary/glossary_matcher.h"

#include "base/parallel_runs.h"
#include "platform/text/unicode_text.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace GlossaryMatcher {
namespace {

// --- Characters ---

bool isAsciiWithoutCrLf(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 0x80 || (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n'))
            return false;
    }
    return true;
}

// The UTF-16 offsets where the user-perceived characters of `text` begin, and its size at the end.
std::vector<qsizetype> characterBounds(QStringView text)
{
    std::vector<qsizetype> bounds;
    bounds.reserve(std::size_t(text.size()) + 1);
    if (isAsciiWithoutCrLf(text)) {
        for (qsizetype i = 0; i <= text.size(); ++i)
            bounds.push_back(i);
        return bounds;
    }
    thread_local std::unique_ptr<icu::BreakIterator> breaks = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    if (!breaks) {
        for (qsizetype i = 0; i <= text.size(); ++i)
            bounds.push_back(i);
        return bounds;
    }
    const icu::UnicodeString alias = platform::text::icuAlias(text);
    breaks->setText(alias);
    for (int32_t at = breaks->first(); at != icu::BreakIterator::DONE; at = breaks->next())
        bounds.push_back(at);
    breaks->setText(icu::UnicodeString()); // the alias dies here
    return bounds;
}

QString composed(QStringView text)
{
    if (std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x300; }))
        return text.toString();
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return text.toString();
    const icu::UnicodeString out = nfc->normalize(platform::text::icuAlias(text), status);
    return U_SUCCESS(status) ? platform::text::fromIcu(out) : text.toString();
}

// A text as its user-perceived characters, each in composed form so that canonically equivalent
// characters compare equal.
std::vector<QString> characters(QStringView text)
{
    const std::vector<qsizetype> bounds = characterBounds(text);
    std::vector<QString> out;
    out.reserve(bounds.size());
    for (std::size_t k = 0; k + 1 < bounds.size(); ++k)
        out.push_back(composed(text.sliced(bounds[k], bounds[k + 1] - bounds[k])));
    return out;
}

char32_t firstScalar(QStringView character)
{
    if (character.isEmpty())
        return 0;
    if (character.at(0).isHighSurrogate() && character.size() > 1 && character.at(1).isLowSurrogate())
        return QChar::surrogateToUcs4(character.at(0), character.at(1));
    return character.at(0).unicode();
}

bool isLetterOrNumberScalar(char32_t c)
{
    return (U_GET_GC_MASK(UChar32(c)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

bool isLetterOrNumber(QStringView character)
{
    return isLetterOrNumberScalar(firstScalar(character));
}

bool beginsWithCapital(QStringView word)
{
    return u_isupper(UChar32(firstScalar(word))) != 0;
}

std::vector<Span> occurrencesIn(const std::vector<QString>& needle, const std::vector<QString>& text)
{
    std::vector<Span> out;
    if (needle.empty() || needle.size() > text.size())
        return out;
    const size_t last = text.size() - needle.size();
    for (size_t at = 0; at <= last;) {
        const bool same = std::equal(needle.begin(), needle.end(), text.begin() + std::ptrdiff_t(at));
        const size_t end = at + needle.size();
        const bool wholeWord = same && (at == 0 || !isLetterOrNumber(text[at - 1]))
                               && (end == text.size() || !isLetterOrNumber(text[end]));
        if (wholeWord) {
            out.push_back({int(at), int(end)});
            at = end;
        } else {
            ++at;
        }
    }
    return out;
}

QString trimmedOfSpacesAndTabs(QStringView text)
{
    return platform::text::trimmedHorizontally(text, platform::text::Blanks::spaceAndTab).toString();
}

// --- The two constant tables ---

const std::unordered_set<QString>& commonWords()
{
    static const std::unordered_set<QString> words = [] {
        const char* const list[] = {
            "a",     "an",   "and",   "another", "any",  "are",   "as",    "at",    "be",   "been",  "but",
            "by",    "can",  "do",    "does",    "for",  "from",  "had",   "hair",  "has",  "have",  "he",
            "her",   "here", "his",   "how",     "i",    "if",    "in",    "into",  "is",   "it",    "its",
            "just",  "like", "me",    "more",    "my",   "no",    "not",   "now",   "of",   "on",    "one",
            "or",    "other", "our",  "out",     "so",   "some",  "than",  "that",  "the",  "their", "them",
            "then",  "there", "these", "they",   "this", "to",    "too",   "two",   "up",   "us",    "was",
            "we",    "well", "were",  "what",    "when", "where", "which", "who",   "why",  "will",  "with",
            "would", "yeah", "yes",   "you",     "your"};
        std::unordered_set<QString> set;
        for (const char* word : list)
            set.insert(QString::fromLatin1(word));
        return set;
    }();
    return words;
}

const std::array<const char*, 26>& letterNames()
{
    static const std::array<const char*, 26> names = {
        nullptr, "bee", "see", "dee", "ee",  "ef",  "gee", "aitch", nullptr,  "jay", "kay", "el",  "em",
        "en",    "oh",  "pee", "cue", "ar",  "es",  "tee", "you",   "vee",    "doubleyou", "ex", "why", "zee"};
    return names;
}

// --- Letters, keys, similarity over scalars (folded letters hold only letters and numbers) ---

std::u32string lettersOf(QStringView text)
{
    std::u32string out;
    const bool ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii) {
        out.reserve(std::size_t(text.size()));
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            if (u >= u'A' && u <= u'Z')
                out.push_back(char32_t(u + 32));
            else if ((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9'))
                out.push_back(char32_t(u));
        }
        return out;
    }
    icu::UnicodeString lowered = platform::text::icuAlias(text);
    lowered.toLower(icu::Locale::getRoot());
    const QString bare = platform::text::foldedMarks(platform::text::fromIcu(lowered));
    for (const char32_t c : bare.toUcs4())
        if (isLetterOrNumberScalar(c))
            out.push_back(c);
    return out;
}

QString fromScalars(const std::u32string& s)
{
    return QString::fromUcs4(s.data(), qsizetype(s.size()));
}

std::u32string soundKeyOf(std::u32string s)
{
    static const std::pair<std::u32string_view, std::u32string_view> replacements[] = {
        {U"ph", U"f"}, {U"ck", U"k"}, {U"sch", U"sk"}, {U"sh", U"s"}, {U"ch", U"k"}, {U"th", U"t"},
        {U"gh", U"g"}, {U"wh", U"w"}, {U"bh", U"b"},   {U"dh", U"d"}, {U"kh", U"k"}};
    // Every pair but "ck" ends in "h".
    const bool replaces = s.find(U'h') != std::u32string::npos || s.find(U'k') != std::u32string::npos;
    for (const auto& [from, to] : replacements) {
        if (!replaces)
            break;
        for (std::size_t at = s.find(from); at != std::u32string::npos; at = s.find(from, at + to.size()))
            s.replace(at, from.size(), to);
    }
    std::u32string key;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t code = 0;
        switch (s[i]) {
        case U'a': case U'e': case U'i': case U'o': case U'u': case U'y': case U'h': case U'w':
            code = i == 0 ? U'a' : 0;
            break;
        case U'b': case U'p': code = U'p'; break;
        case U'c': case U'k': case U'q': case U'g': case U'j': code = U'k'; break;
        case U'd': case U't': code = U't'; break;
        case U's': case U'z': case U'x': code = U's'; break;
        case U'f': case U'v': code = U'f'; break;
        case U'm': case U'n': code = U'n'; break;
        case U' ': code = 0; break;
        default: code = s[i];
        }
        if (code != 0 && (key.empty() || key.back() != code))
            key.push_back(code);
    }
    return key;
}

double similarityOf(const std::u32string& a, const std::u32string& b)
{
    if (a.empty() || b.empty())
        return 0.0;
    thread_local std::vector<std::size_t> row;
    row.resize(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return 1.0 - double(row[b.size()]) / double(std::max(a.size(), b.size()));
}

// Whether the Levenshtein distance of a and b is at most k, worked out in the band of width k
// around the diagonal only.
bool withinDistance(const std::u32string& a, const std::u32string& b, std::size_t k)
{
    const std::size_t m = a.size();
    const std::size_t n = b.size();
    if ((m > n ? m - n : n - m) > k)
        return false;
    constexpr std::size_t far = std::numeric_limits<std::size_t>::max() / 2;
    thread_local std::vector<std::size_t> row;
    thread_local std::vector<std::size_t> next;
    row.assign(n + 1, far);
    next.assign(n + 1, far);
    for (std::size_t j = 0; j <= std::min(n, k); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= m; ++i) {
        const std::size_t from = i > k ? i - k : 0;
        const std::size_t to = std::min(n, i + k);
        std::fill(next.begin(), next.end(), far);
        if (from == 0)
            next[0] = i;
        std::size_t best = next[0];
        for (std::size_t j = std::max<std::size_t>(from, 1); j <= to; ++j) {
            next[j] = std::min({row[j] + 1, next[j - 1] + 1, row[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            best = std::min(best, next[j]);
        }
        if (best > k)
            return false;
        std::swap(row, next);
    }
    return row[n] <= k;
}

// Whether x has at most k bits set.
bool atMostBits(uint64_t x, std::size_t k)
{
    for (std::size_t i = 0; i < k && x != 0; ++i)
        x &= x - 1;
    return x == 0;
}

// Which of a to z and 0 to 9 a text holds; one bit for everything else.
uint64_t letterMask(const std::u32string& s)
{
    uint64_t mask = 0;
    for (const char32_t c : s) {
        if (c >= U'a' && c <= U'z')
            mask |= uint64_t(1) << (c - U'a');
        else if (c >= U'0' && c <= U'9')
            mask |= uint64_t(1) << (26 + c - U'0');
        else
            mask |= uint64_t(1) << (36 + (c % 27));
    }
    return mask;
}

// --- Tokens ---

bool isWordCharacter(QStringView character)
{
    return character == u"'" || character == u"\u2019" || isLetterOrNumber(character);
}

struct Token {
    QString core;
    QString trailing;
    bool isWord() const { return !core.isEmpty(); }
};

std::vector<Token> tokensOf(QStringView text)
{
    std::vector<Token> tokens;
    const std::vector<qsizetype> bounds = characterBounds(text);
    Token current;
    for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
        const QStringView character = text.sliced(bounds[k], bounds[k + 1] - bounds[k]);
        if (isWordCharacter(character)) {
            if (!current.trailing.isEmpty()) {
                tokens.push_back(std::move(current));
                current = Token{};
            }
            current.core.append(character);
        } else {
            current.trailing.append(character);
        }
    }
    if (!current.core.isEmpty() || !current.trailing.isEmpty())
        tokens.push_back(std::move(current));
    return tokens;
}

bool holdsNonSpace(QStringView text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return !c.isSpace(); });
}

// The possessive ending of a word longer than four characters, or none.
QStringView possessive(QStringView word)
{
    if ((word.endsWith(u"'s") || word.endsWith(u"\u2019s")) && characterCount(word) > 4)
        return word.last(2);
    return {};
}

// --- Match forms ---

struct Form {
    QString display;
    QString displayComposed;
    int wordCount = 0;
    std::u32string letters;
    std::u32string key;
    uint64_t mask = 0;
    bool spansPunctuation = false;
    bool keepsPossessive = false; // its heard text itself ends in a possessive
    bool capitalOnly = false;     // a name from the meeting: only capitalised words are replaced
};

Form makeForm(const QString& display, const QString& heard, bool capitalOnly)
{
    Form form;
    form.display = display;
    form.displayComposed = composed(display);
    bool inWord = false;
    for (const QChar c : heard) {
        form.wordCount += int(!c.isSpace() && !inWord);
        inWord = !c.isSpace();
    }
    form.letters = lettersOf(heard);
    form.key = soundKeyOf(form.letters);
    form.mask = letterMask(form.letters);
    const std::vector<Token> tokens = tokensOf(heard);
    for (std::size_t k = 0; k + 1 < tokens.size(); ++k)
        form.spansPunctuation = form.spansPunctuation || holdsNonSpace(tokens[k].trailing);
    form.keepsPossessive = !possessive(heard).isEmpty();
    form.capitalOnly = capitalOnly;
    return form;
}

struct Forms {
    std::vector<Form> all;
    int maxWords = 0;
    bool anySingleWord = false;
    std::unordered_map<std::u32string, std::vector<int>> byLetters;
    std::unordered_map<std::u32string, std::vector<int>> byKey;
    struct Sized {
        uint64_t mask;
        int form;
    };
    // Forms of at least four letters by the window size they are tried at (a form of one word at one
    // and two words, a longer form at its own number of words), then by their number of letters.
    std::vector<std::vector<std::vector<Sized>>> byLength;
};

Forms formsOf(const Lines& lines)
{
    Forms forms;
    for (qsizetype i = 0; i < lines.lines.size(); ++i) {
        const auto entry = Entry::fromLine(lines.lines[i]);
        if (!entry)
            continue;
        const bool fromMeeting = i >= lines.fromUser;
        QStringList heard{entry->term};
        heard.append(entry->aliases);
        for (const QString& form : heard) {
            Form made = makeForm(entry->term, form, fromMeeting);
            if (made.letters.empty())
                continue;
            forms.all.push_back(std::move(made));
        }
    }
    for (int f = 0; f < int(forms.all.size()); ++f) {
        const Form& form = forms.all[std::size_t(f)];
        forms.maxWords = std::max(forms.maxWords, form.wordCount);
        forms.anySingleWord = forms.anySingleWord || form.wordCount <= 1;
        forms.byLetters[form.letters].push_back(f);
        forms.byKey[form.key].push_back(f);
        if (form.letters.size() >= 4) {
            for (std::size_t n = form.wordCount > 1 ? std::size_t(form.wordCount) : 1;
                 n <= std::size_t(std::max(form.wordCount, 2)); ++n) {
                if (forms.byLength.size() <= n)
                    forms.byLength.resize(n + 1);
                auto& byLetters = forms.byLength[n];
                if (byLetters.size() <= form.letters.size())
                    byLetters.resize(form.letters.size() + 1);
                byLetters[form.letters.size()].push_back({form.mask, f});
            }
        }
    }
    return forms;
}

// --- Windows: the runs of words a form is compared with ---

// What the matcher needs of one word token, worked out once per text.
struct Word {
    std::u32string letters;         // of the core
    std::u32string strippedLetters; // of the core without its possessive ending
    std::u32string spoken;          // of the core's spoken name when it is a single capital letter
    QString suffix;                 // the possessive ending, or empty
    bool common = false;
    bool capitalised = false;
};

Word wordOf(const Token& token)
{
    Word word;
    word.letters = lettersOf(token.core);
    word.suffix = possessive(token.core).toString();
    word.strippedLetters = word.suffix.isEmpty() ? word.letters : lettersOf(QStringView(token.core).chopped(word.suffix.size()));
    const char16_t c = token.core.size() == 1 ? token.core.front().unicode() : 0;
    if (const char* name = c >= u'A' && c <= u'Z' ? letterNames()[std::size_t(c - u'A')] : nullptr) {
        for (const char* p = name; *p; ++p)
            word.spoken.push_back(char32_t(*p));
    }
    word.common = isCommonWord(token.core.toLower());
    word.capitalised = beginsWithCapital(token.core);
    return word;
}

struct Candidate {
    std::u32string letters;
    std::u32string key;
};

struct WindowText {
    bool strip = true;
    QString suffix;
    std::vector<Candidate> candidates; // the text, then its spelled-out form when that differs
};

struct Window {
    bool usable = false; // enough tokens, every one a word
    bool punctuationInside = false;
    bool soundAllowed = false;
    bool allCapitalised = false;
    WindowText stripped; // the last word without a possessive ending (kept in `suffix`)
    WindowText kept;     // the last word as written
};

// Sound keys only count for four letters or more, and only where a sound-alike match is allowed.
WindowText windowText(const std::vector<Word>& words, std::size_t start, std::size_t n, bool strip, bool keyed)
{
    const auto candidateOf = [keyed](std::u32string letters) {
        Candidate c{std::move(letters), {}};
        if (keyed && c.letters.size() >= 4)
            c.key = soundKeyOf(c.letters);
        return c;
    };
    WindowText out;
    out.strip = strip;
    const Word& lastWord = words[start + n - 1];
    if (strip)
        out.suffix = lastWord.suffix;
    std::u32string plain;
    std::u32string spelled;
    bool spells = false;
    for (std::size_t k = start; k < start + n; ++k) {
        const Word& w = words[k];
        const std::u32string& letters = (k + 1 == start + n && strip) ? w.strippedLetters : w.letters;
        plain += letters;
        spelled += w.spoken.empty() ? letters : w.spoken;
        spells = spells || !w.spoken.empty();
    }
    if (!plain.empty())
        out.candidates.push_back(candidateOf(std::move(plain)));
    if (spells && !spelled.empty())
        out.candidates.push_back(candidateOf(std::move(spelled)));
    return out;
}

struct Match {
    int form = -1;
    std::size_t size = 0;
    QString suffix;
    double score = 0.0;
};

struct Matcher {
    const Forms& forms;
    const std::vector<Token>& tokens;
    const std::vector<Word>& words;
    std::size_t start;
    bool midSentence;
    std::vector<std::optional<Window>> windows;

    const Window& window(std::size_t n)
    {
        if (windows.size() <= n)
            windows.resize(n + 1);
        if (windows[n])
            return *windows[n];
        Window w;
        w.usable = start + n <= tokens.size();
        for (std::size_t k = start; w.usable && k < start + n; ++k)
            w.usable = tokens[k].isWord();
        if (w.usable) {
            w.allCapitalised = true;
            bool common = false;
            for (std::size_t k = start; k < start + n; ++k) {
                if (k + 1 < start + n && holdsNonSpace(tokens[k].trailing))
                    w.punctuationInside = true;
                common = common || words[k].common;
                w.allCapitalised = w.allCapitalised && words[k].capitalised;
            }
            w.soundAllowed = words[start].capitalised && midSentence && !common;
            w.stripped = windowText(words, start, n, true, w.soundAllowed);
            w.kept = w.stripped.suffix.isEmpty() ? w.stripped : windowText(words, start, n, false, w.soundAllowed);
        }
        windows[n] = std::move(w);
        return *windows[n];
    }

    // The window's words as written, joined with single spaces.
    QString written(std::size_t n, bool strip) const
    {
        QString text;
        for (std::size_t k = start; k < start + n; ++k) {
            if (k > start)
                text += u' ';
            text += tokens[k].core;
        }
        if (strip)
            text.chop(words[start + n - 1].suffix.size());
        return text;
    }

    std::optional<double> score(std::size_t n, const WindowText& text, const Form& form, bool soundAllowed,
                                bool wider) const
    {
        std::optional<double> best;
        for (const Candidate& candidate : text.candidates) {
            std::optional<double> got;
            const std::u32string& l = candidate.letters;
            if (l == form.letters) {
                if (composed(written(n, text.strip)) != form.displayComposed)
                    got = 2.0;
            } else if (l.size() >= 4 && form.letters.size() >= 4) {
                const bool soundPossible = !wider && soundAllowed && candidate.key == form.key;
                // Without a sound-alike test only a similarity of 0.8 or more scores: a distance
                // of more than a fifth of the longer length rules it out before it is worked out.
                if (!soundPossible && !withinDistance(l, form.letters, std::max(l.size(), form.letters.size()) / 5))
                    continue;
                const double t = similarityOf(l, form.letters);
                if (t >= 0.8) {
                    got = t;
                } else if (t >= 0.3 && !wider && soundAllowed && candidate.key == form.key
                           && std::max(l.size(), form.letters.size()) - std::min(l.size(), form.letters.size()) <= 2
                           && l.front() == form.letters.front()) {
                    got = t + 1.0;
                }
            }
            if (got && (!best || *got > *best))
                best = got;
        }
        return best;
    }

    // Forms that could score against a window of this text: equal letters, equal sound keys, or
    // lengths and letters close enough for a similarity of 0.8.
    void gather(std::size_t size, const WindowText& text, std::vector<int>& into) const
    {
        static const std::vector<std::vector<Forms::Sized>> none;
        const auto& byLength = size < forms.byLength.size() ? forms.byLength[size] : none;
        for (const Candidate& candidate : text.candidates) {
            const std::u32string& l = candidate.letters;
            if (const auto hit = forms.byLetters.find(l); hit != forms.byLetters.end())
                into.insert(into.end(), hit->second.begin(), hit->second.end());
            if (l.size() < 4)
                continue;
            if (const auto hit = candidate.key.empty() ? forms.byKey.end() : forms.byKey.find(candidate.key);
                hit != forms.byKey.end())
                into.insert(into.end(), hit->second.begin(), hit->second.end());
            const std::size_t m = l.size();
            const uint64_t mask = letterMask(l);
            // t ≥ 0.8 needs d ≤ max(m, n) / 5, and d is at least the length difference and the number
            // of distinct letters either side lacks.
            const std::size_t longest = std::min(byLength.size(), 5 * m / 4 + 1);
            for (std::size_t n = (4 * m + 4) / 5; n < longest; ++n) {
                const std::size_t allowed = std::max(m, n) / 5;
                for (const Forms::Sized& sized : byLength[n]) {
                    if (atMostBits(mask & ~sized.mask, allowed) && atMostBits(sized.mask & ~mask, allowed))
                        into.push_back(sized.form);
                }
            }
        }
    }

    std::optional<Match> best()
    {
        const std::u32string& firstLetters = words[start].strippedLetters;
        std::vector<int> candidates;
        for (std::size_t n = forms.anySingleWord ? 1 : 2; n <= std::size_t(std::max(forms.maxWords, 2)); ++n) {
            const Window& w = window(n);
            if (!w.usable)
                break;
            gather(n, w.stripped, candidates);
            if (!w.stripped.suffix.isEmpty())
                gather(n, w.kept, candidates);
        }
        if (candidates.empty())
            return std::nullopt;
        std::sort(candidates.begin(), candidates.end());
        candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

        std::optional<Match> best;
        for (const int f : candidates) {
            const Form& form = forms.all[std::size_t(f)];
            std::size_t trySizes[2] = {0, 0};
            if (form.wordCount > 1) {
                trySizes[0] = std::size_t(form.wordCount);
            } else {
                trySizes[0] = 1;
                if (firstLetters != form.letters)
                    trySizes[1] = 2;
            }
            for (const std::size_t n : trySizes) {
                if (n == 0)
                    continue;
                const Window& w = window(n);
                if (!w.usable || (form.capitalOnly && !w.allCapitalised))
                    continue;
                const WindowText& text = form.keepsPossessive ? w.kept : w.stripped;
                if (w.punctuationInside
                    && (!form.spansPunctuation || text.candidates.empty() || text.candidates.front().letters != form.letters))
                    continue;
                const bool wider = std::size_t(std::max(form.wordCount, 1)) < n;
                const auto got = score(n, text, form, w.soundAllowed, wider);
                if (!got)
                    continue;
                if (!best || *got > best->score || (*got == best->score && n > best->size))
                    best = Match{f, n, text.suffix, *got};
            }
        }
        return best;
    }
};

Repaired repairWith(const Forms& forms, QStringView text)
{
    if (forms.all.empty())
        return {text.toString(), {}};
    std::vector<Token> tokens = tokensOf(text);
    std::vector<Word> words;
    words.reserve(tokens.size());
    for (const Token& token : tokens)
        words.push_back(token.isWord() ? wordOf(token) : Word{});
    struct Pending {
        std::size_t token;
        QString term;
        QString heard;
    };
    std::vector<Pending> pending;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (!tokens[i].isWord())
            continue;
        const bool midSentence = i > 0 && !std::any_of(tokens[i - 1].trailing.begin(), tokens[i - 1].trailing.end(), [](QChar c) {
            return c == u'.' || c == u'?' || c == u'!';
        });
        Matcher matcher{forms, tokens, words, i, midSentence, {}};
        const auto match = matcher.best();
        if (!match)
            continue;
        const Form& form = forms.all[std::size_t(match->form)];
        QString heard;
        for (std::size_t k = i; k + 1 < i + match->size; ++k)
            heard += tokens[k].core + tokens[k].trailing;
        heard += tokens[i + match->size - 1].core;
        Token replaced{form.display + match->suffix, tokens[i + match->size - 1].trailing};
        if (heard != replaced.core) {
            QString written = heard;
            written.chop(possessive(heard).size());
            pending.push_back({i, form.display, written});
        }
        tokens.erase(tokens.begin() + std::ptrdiff_t(i), tokens.begin() + std::ptrdiff_t(i + match->size));
        tokens.insert(tokens.begin() + std::ptrdiff_t(i), std::move(replaced));
        // Matching goes on after the new token, so its own details are never read again.
        words.erase(words.begin() + std::ptrdiff_t(i), words.begin() + std::ptrdiff_t(i + match->size));
        words.insert(words.begin() + std::ptrdiff_t(i), Word{});
    }
    Repaired out;
    std::vector<qsizetype> starts;
    starts.reserve(tokens.size());
    for (const Token& token : tokens) {
        starts.push_back(out.text.size());
        out.text += token.core + token.trailing;
    }
    if (pending.empty())
        return out;
    const std::vector<qsizetype> bounds = characterBounds(out.text);
    const std::vector<QString> written = characters(out.text);
    for (const Pending& p : pending) {
        const auto at = std::upper_bound(bounds.begin(), bounds.end(), starts[p.token]) - bounds.begin() - 1;
        const std::vector<Span> places = occurrencesIn(characters(p.term), written);
        const auto found = std::find_if(places.begin(), places.end(), [&](const Span& s) { return s.start == at; });
        if (found != places.end())
            out.repairs.push_back({p.term, p.heard, int(found - places.begin())});
    }
    return out;
}

} // namespace

qsizetype characterCount(QStringView text)
{
    return qsizetype(characterBounds(text).size()) - 1;
}

// --- Entries and lines ---

Entry::Entry(QString term, const QStringList& aliases) : term(std::move(term))
{
    QStringList seen{this->term.toLower()};
    for (const QString& alias : aliases) {
        const QString key = alias.toLower();
        if (alias.isEmpty() || seen.contains(key))
            continue;
        seen.append(key);
        this->aliases.append(alias);
    }
}

std::optional<Entry> Entry::fromLine(QStringView line)
{
    const QList<QStringView> pieces = line.split(u'=');
    if (pieces.size() > 2)
        return std::nullopt;
    QString term = trimmedOfSpacesAndTabs(pieces.front());
    if (term.isEmpty())
        return std::nullopt;
    QStringList aliases;
    if (pieces.size() == 2) {
        for (QStringView alias : pieces.back().split(u'|', Qt::SkipEmptyParts))
            aliases.append(trimmedOfSpacesAndTabs(alias));
    }
    return Entry(std::move(term), aliases);
}

std::optional<Entry> Entry::fromFields(QStringView termText, QStringView heardText)
{
    QString term;
    for (const QChar c : termText)
        if (c != u'=' && c != u'|' && c != u',' && c != u';')
            term.append(c);
    term = trimmedOfSpacesAndTabs(term);
    if (term.isEmpty())
        return std::nullopt;
    return Entry(std::move(term), heardForms(heardText));
}

std::optional<Entry> Entry::fromEditor(QStringView termText, QStringView heardText)
{
    // The stored text is read as entries cut at "," and ";": a heard form holding either would come
    // back as a term of its own.
    const auto heardPart = [](QStringView text) {
        QString heard = text.toString();
        heard.replace(u';', u',');
        return heard;
    };
    if (heardText.isEmpty() && termText.contains(u'=') && fromLine(termText)) {
        const qsizetype equals = termText.indexOf(u'=');
        return fromFields(termText.first(equals), heardPart(termText.sliced(equals + 1)));
    }
    return fromFields(termText, heardPart(heardText));
}

QString Entry::line() const
{
    return aliases.isEmpty() ? term : term + QStringLiteral(" = ") + aliases.join(QStringLiteral(" | "));
}

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

QStringList pieces(QStringView text, QStringView separators)
{
    QStringList out;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isLineBreak(text.at(i)) && !separators.contains(text.at(i)))
            continue;
        const QStringView piece = platform::text::trimmedHorizontally(text.sliced(start, i - start),
                                                                      platform::text::Blanks::spaceAndTab);
        if (!piece.isEmpty())
            out.append(piece.toString());
        start = i + 1;
    }
    return out;
}

QStringList heardForms(QStringView text)
{
    return pieces(text, u",|=");
}

QStringList linesMatching(const QStringList& lines, QStringView search, QString (*fold)(QStringView))
{
    const QStringView trimmed = QStringView(search).trimmed();
    if (trimmed.isEmpty())
        return lines;
    const QString needle = fold(trimmed);
    if (needle.isEmpty())
        return {};
    QStringList out;
    for (const QString& line : lines) {
        const Entry entry = Entry::fromLine(line).value_or(Entry(line, {}));
        const bool hit = fold(entry.term).contains(needle)
                         || std::any_of(entry.aliases.begin(), entry.aliases.end(),
                                        [&](const QString& alias) { return fold(alias).contains(needle); });
        if (hit)
            out.append(line);
    }
    return out;
}

// --- Repairs ---

std::optional<QByteArray> Repair::encode(const std::vector<Repair>& repairs)
{
    if (repairs.empty())
        return std::nullopt;
    // Qt's JSON writes an object's keys sorted; the stored form keeps them in reading order, so each
    // object is written here, with the strings escaped by Qt's own writer.
    const auto quoted = [](const QString& text) {
        const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
        return array.mid(1, array.size() - 2);
    };
    QByteArray out("[");
    for (std::size_t i = 0; i < repairs.size(); ++i) {
        if (i > 0)
            out += ',';
        out += "{\"term\":" + quoted(repairs[i].term) + ",\"heard\":" + quoted(repairs[i].heard)
               + ",\"occurrence\":" + QByteArray::number(repairs[i].occurrence) + '}';
    }
    out += ']';
    return out;
}

std::vector<Repair> Repair::decode(const QByteArray& data, bool* ok)
{
    if (ok)
        *ok = false;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return {};
    std::vector<Repair> repairs;
    for (const QJsonValue& element : document.array()) {
        if (!element.isObject())
            return {};
        auto repair = Repair::fromJson(element.toObject());
        if (!repair)
            return {};
        repairs.push_back(*repair);
    }
    if (ok)
        *ok = true;
    return repairs;
}

std::vector<Span> occurrences(QStringView needle, QStringView text)
{
    return occurrencesIn(characters(needle), characters(text));
}

std::vector<Repair> rebase(const std::vector<Repair>& repairs, QStringView from, QStringView to)
{
    if (repairs.empty() || from == to)
        return repairs;
    const std::vector<QString> before = characters(from);
    const std::vector<QString> after = characters(to);

    const size_t shorter = std::min(before.size(), after.size());
    size_t prefix = 0;
    while (prefix < shorter && before[prefix] == after[prefix])
        ++prefix;
    size_t suffix = 0;
    while (suffix < shorter - prefix && before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        ++suffix;
    const long delta = long(after.size()) - long(before.size());
    const long changedEnd = long(before.size() - suffix);

    std::vector<Repair> kept;
    for (const Repair& repair : repairs) {
        const std::vector<QString> term = characters(repair.term);
        const auto old = occurrencesIn(term, before);
        if (repair.occurrence < 0 || size_t(repair.occurrence) >= old.size())
            continue;
        long lo = old[size_t(repair.occurrence)].start;
        const long hi = old[size_t(repair.occurrence)].end;
        if (hi >= long(prefix)) {
            // Touching the edited stretch, even only at its edge, loses the repair.
            if (lo <= changedEnd)
                continue;
            lo += delta;
        }
        const auto now = occurrencesIn(term, after);
        const auto found = std::find_if(now.begin(), now.end(), [&](const Span& span) { return span.start == lo; });
        if (found == now.end())
            continue;
        Repair moved = repair;
        moved.occurrence = int(found - now.begin());
        kept.push_back(moved);
    }
    return kept;
}

std::vector<Mark> marks(const std::vector<Repair>& repairs, QStringView text)
{
    if (repairs.empty())
        return {}; // most turns: their text is not split into characters for nothing
    const std::vector<QString> written = characters(text);
    std::vector<Mark> out;
    for (const Repair& repair : repairs) {
        const auto places = occurrencesIn(characters(repair.term), written);
        if (repair.occurrence < 0 || std::size_t(repair.occurrence) >= places.size())
            continue;
        const Span range = places[std::size_t(repair.occurrence)];
        if (std::none_of(out.begin(), out.end(), [&](const Mark& mark) { return mark.range == range; }))
            out.push_back({range, repair.heard});
    }
    std::stable_sort(out.begin(), out.end(), [](const Mark& a, const Mark& b) { return a.range.start < b.range.start; });
    return out;
}

QString hint(QStringView text, const std::vector<Mark>& marks)
{
    if (marks.empty())
        return {};
    const std::vector<qsizetype> bounds = characterBounds(text);
    const auto at = [&](int character) {
        return bounds[std::size_t(std::clamp<qsizetype>(character, 0, qsizetype(bounds.size()) - 1))];
    };
    QStringList sentences;
    for (const Mark& mark : marks) {
        const qsizetype from = at(mark.range.start);
        const QStringView term = text.sliced(from, std::max<qsizetype>(0, at(mark.range.end) - from));
        sentences << QStringLiteral("Dictionary changed \u201C") + mark.heard + QStringLiteral("\u201D to ") + term.toString();
    }
    return sentences.join(u'\n');
}

// --- The matcher ---

bool isCommonWord(QStringView lowercased)
{
    return commonWords().contains(lowercased.toString());
}

QString letters(QStringView text)
{
    return fromScalars(lettersOf(text));
}

QString soundKey(QStringView letters)
{
    const QList<uint> scalars = letters.toUcs4();
    return fromScalars(soundKeyOf(std::u32string(scalars.begin(), scalars.end())));
}

double similarity(QStringView a, QStringView b)
{
    // Compared character by character as written: each character is one scalar once composed.
    const QList<uint> x = composed(a).toUcs4();
    const QList<uint> y = composed(b).toUcs4();
    return similarityOf(std::u32string(x.begin(), x.end()), std::u32string(y.begin(), y.end()));
}

QString spelledOut(QStringView text)
{
    QStringList words;
    for (const QStringView piece : text.split(u' ', Qt::SkipEmptyParts)) {
        const char16_t c = piece.size() == 1 ? piece.front().unicode() : 0;
        const char* name = c >= u'A' && c <= u'Z' ? letterNames()[std::size_t(c - u'A')] : nullptr;
        words.append(name ? QString::fromLatin1(name) : piece.toString());
    }
    return words.join(u' ');
}

Repaired repair(QStringView text, const Lines& lines)
{
    return repairWith(formsOf(lines), text);
}

std::vector<Repaired> repair(const std::vector<QString>& texts, const Lines& lines)
{
    const Forms forms = formsOf(lines);
    std::vector<Repaired> out(texts.size());
    // Each text is repaired on its own over forms that are only read, so a long meeting's turns are
    // shared out over a few threads in runs of neighbouring turns; a short list is not worth a thread.
    constexpr std::size_t textsPerThread = 256;
    const std::size_t threads = std::clamp<std::size_t>(
        std::min<std::size_t>(std::thread::hardware_concurrency(), 8), 1, std::max<std::size_t>(1, texts.size() / textsPerThread));
    parallel::inRuns(qsizetype(texts.size()), int(threads), [&](int, qsizetype first, qsizetype end) {
        for (qsizetype i = first; i < end; ++i)
            out[std::size_t(i)] = repairWith(forms, texts[std::size_t(i)]);
    });
    return out;
}

} // namespace GlossaryMatcher
