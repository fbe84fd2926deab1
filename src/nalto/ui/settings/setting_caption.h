#pragma once
// The explanation line under a setting: a short line in the secondary ink that wraps rather than being
// cut, and, where the setting needs more words, an info button beside it that opens the longer text in
// a popover; and a setting's title over that line, the label of the settings pages' toggles and rows.
// Neither reports anything: the popover's being open is their only state. Main thread.

#include <QFont>
#include <QFrame>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QToolButton;

namespace nalto::ui {

class SettingCaption : public QWidget {
    Q_OBJECT
public:
    static constexpr int detailWidth = 340; // the popover's text, which wraps inside it
    static constexpr int detailInset = 14;

    // Without a font the caption font (the widget's font two points smaller); the popover's text is
    // always in the callout font.
    SettingCaption(const QString& text, std::optional<QString> detail = std::nullopt,
                   std::optional<QFont> font = std::nullopt, QWidget* parent = nullptr);

    QLabel* line() const { return m_line; }
    // The info button ("More about this"); none without a detail.
    QToolButton* infoButton() const { return m_info; }
    // The popover while it shows; none otherwise.
    QFrame* detailPopover() const;
    bool isShowingDetail() const;

private:
    void toggleDetail();

    QLabel* m_line = nullptr;
    QToolButton* m_info = nullptr;
    std::optional<QString> m_detail;
    QFrame* m_popover = nullptr;
};

// A setting's title in the inherited font over its caption (the caption font), 3 px apart.
class SettingLabel : public QWidget {
    Q_OBJECT
public:
    static constexpr int spacing = 3;

    SettingLabel(const QString& title, const QString& caption, std::optional<QString> detail = std::nullopt,
                 QWidget* parent = nullptr);

    QLabel* title() const { return m_title; }
    SettingCaption* caption() const { return m_caption; }

private:
    QLabel* m_title = nullptr;
    SettingCaption* m_caption = nullptr;
};

} // namespace nalto::ui
