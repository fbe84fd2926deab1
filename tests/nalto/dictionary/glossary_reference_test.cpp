// The matcher's best match runs on indexes and length bounds. Here a plain scan (every form of every
// line, every window size, scored one by one) is set against it on generated texts and dictionaries:
// both must give the same repaired text and the same repairs.
#include "nalto/dictionary/glossary_matcher.h"
#include "glossary_printing.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <optional>
#include <random>

namespace {

using namespace GlossaryMatcher;

// --- The plain scan ---

struct Piece {
    QString core;
    QString trailing;
    bool isWord() const { return !core.isEmpty(); }
};

// The generated texts are plain: one UTF-16 unit is one character.
std::vector<Piece> tokenise(const QString& text)
{
    std::vector<Piece> out;
    Piece current;
    for (const QChar c : text) {
        if (c.isLetterOrNumber() || c == u'\'' || c == u'\u2019') {
            if (!current.trailing.isEmpty()) {
                out.push_back(current);
                current = {};
            }
            current.core += c;
        } else {
            current.trailing += c;
        }
    }
    if (!current.core.isEmpty() || !current.trailing.isEmpty())
        out.push_back(current);
    return out;
}

bool holdsNonSpace(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return !c.isSpace(); });
}

QString possessiveOf(const QString& word)
{
    return word.size() > 4 && (word.endsWith(u"'s") || word.endsWith(u"\u2019s")) ? word.right(2) : QString();
}

// letters() remembered: the scan folds the same few window texts for every form.
QString folded(const QString& text)
{
    static QHash<QString, QString> known;
    const auto hit = known.constFind(text);
    return hit != known.constEnd() ? *hit : *known.insert(text, letters(text));
}

struct Form {
    QString display;
    QString heard;
    int words = 0;
    QString letters;
    QString key;
    bool spansPunctuation = false;
    bool capitalOnly = false;
};

std::vector<Form> formsOf(const Lines& lines)
{
    std::vector<Form> out;
    for (qsizetype i = 0; i < lines.lines.size(); ++i) {
        const auto entry = Entry::fromLine(lines.lines[i]);
        if (!entry)
            continue;
        QStringList heard{entry->term};
        heard += entry->aliases;
        for (const QString& h : heard) {
            Form form;
            form.display = entry->term;
            form.heard = h;
            static const QRegularExpression blanks(QStringLiteral("\\s+"));
            form.words = int(h.split(blanks, Qt::SkipEmptyParts).size());
            form.letters = letters(h);
            form.key = soundKey(form.letters);
            const auto pieces = tokenise(h);
            for (std::size_t k = 0; k + 1 < pieces.size(); ++k)
                form.spansPunctuation = form.spansPunctuation || holdsNonSpace(pieces[k].trailing);
            form.capitalOnly = i >= lines.fromUser;
            if (!form.letters.isEmpty())
                out.push_back(form);
        }
    }
    return out;
}

std::optional<double> scored(const QString& window, const Form& form, bool allowSound, bool wider)
{
    QStringList candidates{window};
    if (spelledOut(window) != window)
        candidates.append(spelledOut(window));
    std::optional<double> best;
    for (const QString& candidate : candidates) {
        const QString l = folded(candidate);
        if (l.isEmpty())
            continue;
        std::optional<double> got;
        if (l == form.letters) {
            if (window.normalized(QString::NormalizationForm_C) != form.display.normalized(QString::NormalizationForm_C))
                got = 2.0;
        } else if (l.size() >= 4 && form.letters.size() >= 4) {
            const double t = similarity(l, form.letters);
            if (t >= 0.8)
                got = t;
            else if (t >= 0.3 && !wider && soundKey(l) == form.key && allowSound
                     && std::abs(l.size() - form.letters.size()) <= 2 && l.front() == form.letters.front())
                got = t + 1.0;
        }
        if (got && (!best || *got > *best))
            best = got;
    }
    return best;
}

struct Found {
    std::size_t form;
    std::size_t size;
    QString suffix;
    double score;
};

std::optional<Found> bestAt(const std::vector<Piece>& pieces, std::size_t start, const std::vector<Form>& forms)
{
    static const QRegularExpression stops(QStringLiteral("[.?!]"));
    const bool midSentence = start > 0 && !pieces[start - 1].trailing.contains(stops);
    std::optional<Found> best;
    for (std::size_t f = 0; f < forms.size(); ++f) {
        const Form& form = forms[f];
        QString first = pieces[start].core;
        first.chop(possessiveOf(first).size());
        std::vector<std::size_t> sizes;
        if (form.words > 1)
            sizes = {std::size_t(form.words)};
        else if (folded(first) == form.letters)
            sizes = {1};
        else
            sizes = {1, 2};
        for (const std::size_t n : sizes) {
            if (start + n > pieces.size())
                continue;
            bool words = true;
            bool capitals = true;
            bool common = false;
            bool punctuation = false;
            for (std::size_t k = start; k < start + n; ++k) {
                words = words && pieces[k].isWord();
                capitals = capitals && pieces[k].core.front().isUpper();
                common = common || isCommonWord(pieces[k].core.toLower());
                punctuation = punctuation || (k + 1 < start + n && holdsNonSpace(pieces[k].trailing));
            }
            if (!words || (form.capitalOnly && !capitals))
                continue;
            QString last = pieces[start + n - 1].core;
            QString suffix = possessiveOf(last);
            if (!possessiveOf(form.heard).isEmpty())
                suffix.clear();
            last.chop(suffix.size());
            QStringList parts;
            for (std::size_t k = start; k + 1 < start + n; ++k)
                parts.append(pieces[k].core);
            parts.append(last);
            const QString window = parts.join(u' ');
            if (punctuation && !(form.spansPunctuation && folded(window) == form.letters))
                continue;
            const bool allowSound = pieces[start].core.front().isUpper() && midSentence && !common;
            const auto got = scored(window, form, allowSound, std::size_t(std::max(form.words, 1)) < n);
            if (!got)
                continue;
            if (!best || *got > best->score || (*got == best->score && n > best->size))
                best = Found{f, n, suffix, *got};
        }
    }
    return best;
}

Repaired plainRepair(const QString& text, const Lines& lines)
{
    const std::vector<Form> forms = formsOf(lines);
    if (forms.empty())
        return {text, {}};
    std::vector<Piece> pieces = tokenise(text);
    std::vector<std::pair<std::size_t, Repair>> pending;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (!pieces[i].isWord())
            continue;
        const auto found = bestAt(pieces, i, forms);
        if (!found)
            continue;
        const Form& form = forms[found->form];
        QString heard;
        for (std::size_t k = i; k + 1 < i + found->size; ++k)
            heard += pieces[k].core + pieces[k].trailing;
        heard += pieces[i + found->size - 1].core;
        const Piece made{form.display + found->suffix, pieces[i + found->size - 1].trailing};
        if (heard != made.core) {
            if (heard.size() > 4)
                heard.chop(possessiveOf(heard).size());
            pending.push_back({i, Repair{form.display, heard, 0}});
        }
        pieces.erase(pieces.begin() + std::ptrdiff_t(i), pieces.begin() + std::ptrdiff_t(i + found->size));
        pieces.insert(pieces.begin() + std::ptrdiff_t(i), made);
    }
    Repaired out;
    std::vector<int> starts;
    for (const Piece& p : pieces) {
        starts.push_back(int(out.text.size()));
        out.text += p.core + p.trailing;
    }
    for (auto& [token, repair] : pending) {
        const auto places = occurrences(repair.term, out.text);
        for (std::size_t k = 0; k < places.size(); ++k) {
            if (places[k].start == starts[token]) {
                repair.occurrence = int(k);
                out.repairs.push_back(repair);
            }
        }
    }
    return out;
}

// --- Generated dictionaries and texts ---

const char* const syllables[] = {"ka", "ty", "di", "ren", "mi", "sha", "lo", "ph", "nu", "pel", "qui", "ko", "bas", "tin"};
const char* const fillers[] = {"we", "met", "the", "and", "so", "about", "numbers", "Will", "Mark", "it", "then", "talked"};
const char* const gaps[] = {" ", " ", " ", " ", ", ", ". ", "? ", " - ", "-", ".", "! "};

struct Generator {
    std::mt19937 random;

    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }

    QString word(bool capital)
    {
        QString w;
        for (int i = 1 + below(3); i > 0; --i)
            w += QString::fromLatin1(syllables[below(int(std::size(syllables)))]);
        if (capital)
            w[0] = w[0].toUpper();
        return w;
    }

    QString term()
    {
        QStringList words;
        for (int i = 1 + below(3); i > 0; --i)
            words.append(word(below(4) != 0));
        QString t = words.join(below(8) == 0 ? u'.' : u' ');
        if (below(10) == 0)
            t += QStringLiteral("'s");
        return t;
    }

    // Close to a form: the same, a letter changed, dropped or doubled, the case changed, the word
    // split in two, single capital letters, a possessive added.
    QString near(const QString& form)
    {
        QString w = form;
        switch (below(9)) {
        case 0:
            break;
        case 1:
            if (w.size() > 2)
                w[1 + below(int(w.size()) - 1)] = QChar(u"aeiouyk"[below(7)]);
            break;
        case 2:
            if (w.size() > 2)
                w.remove(1 + below(int(w.size()) - 1), 1);
            break;
        case 3:
            w.insert(below(int(w.size()) + 1), w.back());
            break;
        case 4:
            w = w.front().isUpper() ? w.toLower() : w.front().toUpper() + w.mid(1);
            break;
        case 5:
            if (w.size() > 3)
                w.insert(2 + below(int(w.size()) - 2), u' ');
            break;
        case 6: {
            QStringList spelled;
            for (const QChar c : letters(w).left(3))
                spelled.append(c.toUpper());
            w = spelled.join(u' ');
            break;
        }
        case 7:
            w += below(2) ? QStringLiteral("'s") : QStringLiteral("\u2019s");
            break;
        default:
            w = w.toUpper();
            break;
        }
        return w;
    }

    Lines lines()
    {
        QStringList out;
        for (int i = 1 + below(8); i > 0; --i) {
            QString line = term();
            if (below(3) == 0) {
                QStringList heard;
                for (int h = 1 + below(2); h > 0; --h)
                    heard.append(below(2) ? near(line) : word(below(2) != 0));
                line += QStringLiteral(" = ") + heard.join(QStringLiteral(" | "));
            }
            out.append(line);
            // The same term or heard letters on a later line: equal scores to break.
            if (below(5) == 0)
                out.append(below(2) ? line : near(line) + QStringLiteral(" = ") + line);
        }
        return Lines(out, below(3) == 0 ? below(int(out.size()) + 1) : out.size());
    }

    QString text(const Lines& lines)
    {
        QString out;
        for (int i = 4 + below(14); i > 0; --i) {
            QString piece;
            switch (below(4)) {
            case 0:
                piece = QString::fromLatin1(fillers[below(int(std::size(fillers)))]);
                break;
            case 1:
                piece = word(below(2) != 0);
                break;
            default: {
                const auto entry = Entry::fromLine(lines.lines[below(int(lines.lines.size()))]);
                QStringList forms{entry ? entry->term : QStringLiteral("x")};
                if (entry)
                    forms += entry->aliases;
                piece = near(forms[below(int(forms.size()))]);
            }
            }
            out += piece + QString::fromLatin1(gaps[below(int(std::size(gaps)))]);
        }
        return out;
    }
};

} // namespace

TEST(GlossaryMatcherReference, HandMadeCasesAgreeWithThePlainScan)
{
    // The plain scan itself gives the known answers, so a disagreement below points at the matcher.
    const struct {
        QStringList lines;
        QString text;
        QString repaired;
    } cases[] = {
        {{"Katie"}, "I met Kady today.", "I met Katie today."},
        {{"Katie"}, "Kady said hi. Kady too", "Kady said hi. Kady too"},
        {{"Jenkins"}, "ask Jen Kins now", "ask Jenkins now"},
        {{"Kubernetes = Cooper Netties"}, "we run Cooper Netties, right", "we run Kubernetes, right"},
        {{"Kubernetes"}, "we run Cooper Netties, right", "we run Cooper Netties, right"},
        {{"Katie"}, "I took Kady's car and Katie and Kady", "I took Katie's car and Katie and Katie"},
        {{"Elkay"}, "call L K now", "call Elkay now"},
        {{"Node.js", "New York"}, "use Node. JS here in New. York", "use Node.js here in New. York"},
        {{"Anna Lee", "Annalee"}, "see Anna lee", "see Anna Lee"},
    };
    for (const auto& c : cases) {
        const Repaired plain = plainRepair(c.text, Lines(c.lines));
        EXPECT_EQ(plain.text, c.repaired) << c.text.toStdString();
        EXPECT_EQ(repair(c.text, Lines(c.lines)), plain) << c.text.toStdString();
    }
}

TEST(GlossaryMatcherReference, GeneratedTextsAgreeWithThePlainScan)
{
    Generator generate{std::mt19937(20261216)};
    int repaired = 0;
    int failures = 0;
    for (int round = 0; round < 150 && failures < 5; ++round) {
        const Lines lines = generate.lines();
        std::vector<QString> texts;
        for (int i = 0; i < 6; ++i)
            texts.push_back(generate.text(lines));
        const std::vector<Repaired> fast = repair(texts, lines);
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const Repaired plain = plainRepair(texts[i], lines);
            repaired += int(!plain.repairs.empty());
            if (fast[i] != plain)
                ++failures;
            EXPECT_EQ(fast[i], plain) << "lines: " << lines.lines.join(QStringLiteral(" / ")).toStdString()
                                      << " (user " << lines.fromUser << ")\ntext: " << texts[i].toStdString();
        }
    }
    // The generator must reach the matcher's repairs, not only texts it leaves alone.
    EXPECT_GT(repaired, 300);
}
