#pragma once
// The widgets a turn's row carries beside its painted text: the editor that takes the text's place
// while the turn is corrected, and the footer under the text with who corrected the turn (and the link
// that restores its text as transcribed), the dictionary lines the last correction suggests and the
// offer to fix the meeting's other turns with a line just added. Main thread.

#include <QStringList>
#include <QWidget>

#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class TranscriptSegment;

namespace nalto::ui {

// Who last corrected a turn, as its correction line reads: "Edited", "Corrected by Claude", "Corrected
// by An AI app"; empty for a turn never corrected. And the line's tooltip: "Transcribed as: " and the
// text as transcribed, or why there is none.
QString correctionText(const TranscriptSegment& segment);
QString correctionToolTip(const TranscriptSegment& segment);
bool correctedByAssistant(const TranscriptSegment& segment);
// A suggested dictionary line as its button reads: "ack me → Acme" for a line with heard forms, else the
// line itself.
QString suggestionLabel(const QString& line);
// "Fix 1 more turn in this meeting", "Fix 3 more turns in this meeting".
QString fixTitle(int count);

// The in-place editor: the draft, then Save (Ctrl+Return, Ctrl+Enter), Cancel (Escape) and the caption;
// under them the store's sentence when a save was refused.
class CorrectionEditor : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumTextHeight = 60;

    explicit CorrectionEditor(const QString& draft, QWidget* parent = nullptr);

    QPlainTextEdit* textEdit() const { return m_text; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }
    QLabel* errorLabel() const { return m_error; }
    QString draft() const;
    void setError(const std::optional<QString>& sentence);
    // The editor's height at a width: the text grows with its lines, never under the least height.
    int heightAt(int width);

signals:
    void saveRequested();
    void cancelRequested();
    void draftChanged(const QString& draft);
    // The editor needs another height.
    void heightChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int textHeight() const;
    void fitText();

    QPlainTextEdit* m_text = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
    QLabel* m_error = nullptr;
    int m_lastTextHeight = 0;
};

// The parts under a turn's text, each shown only when it applies.
class TurnFooter : public QWidget {
    Q_OBJECT
public:
    struct Content {
        bool corrected = false;
        bool byAssistant = false;
        QString correction;           // correctionText()
        QString toolTip;              // correctionToolTip()
        bool restorable = false;      // the text as transcribed was kept
        std::optional<QStringList> suggestions;
        std::optional<int> fixCount;
        bool operator==(const Content&) const = default;
        bool isEmpty() const { return !corrected && !suggestions && !fixCount; }
    };
    static Content contentOf(const TranscriptSegment& segment, bool editing, const std::optional<QStringList>& suggestions,
                             std::optional<int> fixCount);

    explicit TurnFooter(const Content& content, QWidget* parent = nullptr);
    const Content& content() const { return m_content; }
    int heightAt(int width) const;

signals:
    void restoreClicked();
    void suggestionClicked(const QString& line);
    void suggestionsDismissed();
    void fixClicked();
    void fixDismissed();

private:
    QWidget* dismissButton(QWidget* parent);

    Content m_content;
};

} // namespace nalto::ui
