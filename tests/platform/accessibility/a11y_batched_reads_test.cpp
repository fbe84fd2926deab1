// Many elements read at once beside the same reads one by one, over this process's own widgets under
// Xvfb: Qt's bridge answers on the main thread while the reads run on a worker.
#include "platform/accessibility/a11y.h"

#include "atspi_readback.h"
#include "services.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

#include <future>
#include <memory>

#include <unistd.h>

using platform::accessibility::A11y;
using platform::accessibility::AttributesAndChildren;
using platform::accessibility::Element;

namespace {

// Runs `read` on a worker while the event loop answers it.
template <typename F>
auto answered(F read)
{
    auto once = std::async(std::launch::async, read);
    while (once.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return once.get();
}

std::vector<Element> childrenOf(const Element& element)
{
    return A11y::children(element).value_or(std::vector<Element>{});
}

const QString title = QStringLiteral("Batched reads");

class BatchedReads : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::publishOwnTree();
        NALTO_NEED_SERVICE(testsupport::display());
        NALTO_NEED_SERVICE(testsupport::atspi());
        window = std::make_unique<QWidget>();
        window->setWindowTitle(title);
        window->resize(300, 200);
        anna = label("Anna", window.get());
        bo = label("Bo", window.get());
        auto* row = new QWidget(window.get());
        row->setAccessibleName(QStringLiteral("Row"));
        label("Cleo", row);
        label("Dev", row);
        window->show();
    }

    static QLabel* label(const char* name, QWidget* parent)
    {
        auto* l = new QLabel(QString::fromUtf8(name), parent);
        l->setAccessibleName(QString::fromUtf8(name));
        return l;
    }

    // The window's element once the bus shows it with `names` as its children's names; nothing when
    // it did not within the time.
    std::optional<Element> published(const std::vector<std::optional<QString>>& names)
    {
        const QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired()) {
            const auto found = answered([&]() -> std::optional<Element> {
                for (const Element& application : A11y::applications()) {
                    if (A11y::processId(application) != int(::getpid()))
                        continue;
                    for (const Element& candidate : childrenOf(application)) {
                        std::vector<std::optional<QString>> shown;
                        for (const Element& child : childrenOf(candidate))
                            shown.push_back(A11y::name(child));
                        if (A11y::name(candidate) == title && shown == names)
                            return candidate;
                    }
                }
                return std::nullopt;
            });
            if (found)
                return found;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
        }
        return std::nullopt;
    }

    std::unique_ptr<QWidget> window;
    QLabel* anna = nullptr;
    QLabel* bo = nullptr;
};

} // namespace

TEST_F(BatchedReads, ReadWhatTheReadsOneByOneRead)
{
    const auto shown = published({"Anna", "Bo", "Row"});
    ASSERT_TRUE(shown) << "the window did not reach the accessibility bus";
    answered([&] {
        std::vector<Element> all{*shown};
        for (size_t i = 0; i < all.size(); ++i)
            for (const Element& child : childrenOf(all[i]))
                all.push_back(child);
        ASSERT_EQ(all.size(), 1u + 3u + 2u);
        std::vector<Element> asked = all;
        asked.push_back(Element(QStringLiteral(":1.999"), QStringLiteral("/org/a11y/atspi/accessible/1")));
        asked.push_back(Element());
        const std::vector<AttributesAndChildren> batch = A11y::attributesAndChildren(asked);
        ASSERT_EQ(batch.size(), asked.size());
        for (size_t i = 0; i < all.size(); ++i) {
            SCOPED_TRACE(A11y::name(all[i]).value_or("?").toStdString());
            EXPECT_EQ(batch[i].attributes, A11y::attributes(all[i]));
            ASSERT_EQ(batch[i].children, A11y::children(all[i]));
            // The children it names read as those named one by one, down to their own children.
            const std::vector<Element> single = childrenOf(all[i]);
            for (size_t c = 0; c < single.size(); ++c) {
                const Element& named = (*batch[i].children)[c];
                EXPECT_EQ(A11y::name(named), A11y::name(single[c]));
                EXPECT_EQ(A11y::roleName(named), A11y::roleName(single[c]));
                EXPECT_EQ(A11y::children(named), A11y::children(single[c]));
            }
        }
        for (size_t i = all.size(); i < asked.size(); ++i) {
            EXPECT_EQ(batch[i].attributes, std::nullopt) << "an element not on the bus";
            EXPECT_EQ(batch[i].children, std::nullopt) << "an element not on the bus";
        }
    });
}

TEST_F(BatchedReads, AChildReadsAsItselfAfterItsParentsChildrenChanged)
{
    const auto shown = published({"Anna", "Bo", "Row"});
    ASSERT_TRUE(shown) << "the window did not reach the accessibility bus";
    const std::vector<Element> named = answered([&] {
        return A11y::attributesAndChildren({*shown}).front().children.value_or(std::vector<Element>{});
    });
    ASSERT_EQ(named.size(), 3u);

    // A new first child moves Anna one place on; Bo goes; Row stays where it was.
    QLabel* eve = label("Eve", window.get());
    eve->lower();
    eve->show();
    delete bo;
    ASSERT_TRUE(published({"Eve", "Anna", "Row"}));
    const QStringList names = answered([&] {
        QStringList read;
        for (const Element& element : named)
            read << A11y::name(element).value_or(QStringLiteral("(missing)"));
        return read;
    });
    EXPECT_EQ(names.join(u", ").toStdString(), "Anna, (missing), Row");
}
