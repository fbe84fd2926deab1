// The app's icon where no icon theme has it, as a build run from its folder meets it, and where the
// installed theme does: the owl either way, and every window made after the app took it as its window
// icon shows it.

#include "nalto/ui/kit/app_icon.h"

#include "test_env.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <gtest/gtest.h>

using nalto::ui::appIcon;

namespace {

// Icon themes searched only in `folder` while it lives; the process's own search paths come back after.
class ThemeFolder {
public:
    explicit ThemeFolder(const QString& folder)
        : m_paths(QIcon::themeSearchPaths()), m_fallback(QIcon::fallbackSearchPaths()), m_theme(QIcon::themeName())
    {
        QIcon::setThemeSearchPaths({folder});
        QIcon::setFallbackSearchPaths({});
        QIcon::setThemeName(QStringLiteral("hicolor"));
    }
    ~ThemeFolder()
    {
        QIcon::setThemeSearchPaths(m_paths);
        QIcon::setFallbackSearchPaths(m_fallback);
        QIcon::setThemeName(m_theme);
    }

private:
    QStringList m_paths;
    QStringList m_fallback;
    QString m_theme;
};

// The share of the picture's pixels that are drawn at all.
double drawnShare(const QImage& image)
{
    int drawn = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            drawn += qAlpha(image.pixel(x, y)) > 0;
    return double(drawn) / double(image.width() * image.height());
}

} // namespace

TEST(AppIcon, TheCarriedOwlStandsInWhereNoIconThemeHasIt)
{
    ThemeFolder none(testsupport::freshDir());
    ASSERT_TRUE(QIcon::fromTheme(QStringLiteral("app.nalto")).isNull());

    const QIcon icon = appIcon();
    ASSERT_FALSE(icon.isNull());
    for (int size : {16, 48, 64, 256}) {
        const QImage image = icon.pixmap(size, size).toImage();
        ASSERT_EQ(image.size(), QSize(size, size));
        EXPECT_GT(drawnShare(image), 0.3) << size << " px";
    }

    const QIcon before = QApplication::windowIcon();
    QApplication::setWindowIcon(appIcon());
    QDialog dialog;
    EXPECT_FALSE(dialog.windowIcon().isNull());
    EXPECT_EQ(dialog.windowIcon().cacheKey(), QApplication::windowIcon().cacheKey());
    QApplication::setWindowIcon(before);
}

TEST(AppIcon, TheInstalledThemesIconComesFirst)
{
    const QString root = testsupport::freshDir();
    const QString apps = root + QStringLiteral("/hicolor/scalable/apps");
    ASSERT_TRUE(QDir().mkpath(apps));
    QFile index(root + QStringLiteral("/hicolor/index.theme"));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.write("[Icon Theme]\nName=Hicolor\nDirectories=scalable/apps\n\n"
                "[scalable/apps]\nSize=64\nMinSize=8\nMaxSize=512\nType=Scalable\n");
    index.close();
    ASSERT_TRUE(QFile::copy(QStringLiteral(":/nalto/app.nalto.svg"), apps + QStringLiteral("/app.nalto.svg")));
    ThemeFolder installed(root);

    const QIcon icon = appIcon();
    EXPECT_EQ(icon.name(), QStringLiteral("app.nalto"));
    EXPECT_FALSE(icon.pixmap(48, 48).isNull());
}
