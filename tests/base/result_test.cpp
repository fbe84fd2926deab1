#include "base/result.h"

#include <QString>
#include <gtest/gtest.h>
#include <memory>

using brisko::fail;
using brisko::Result;
using brisko::Status;

namespace {
enum class ParseError { Empty, NotANumber };

Result<int, ParseError> parse(const QString& text)
{
    if (text.isEmpty())
        return fail(ParseError::Empty);
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok)
        return fail(ParseError::NotANumber);
    return n;
}

Status<ParseError> check(const QString& text)
{
    auto r = parse(text);
    if (!r)
        return fail(r.error());
    return {};
}
} // namespace

TEST(Result, CarriesEitherTheValueOrTheError)
{
    EXPECT_EQ(*parse("42"), 42);
    EXPECT_EQ(parse("").error(), ParseError::Empty);
    EXPECT_EQ(parse("x").error(), ParseError::NotANumber);
    EXPECT_EQ(parse("x").valueOr(-1), -1);
    EXPECT_TRUE(check("7").ok());
    EXPECT_EQ(check("").error(), ParseError::Empty);
}

TEST(Result, HoldsMoveOnlyValues)
{
    Result<std::unique_ptr<int>, ParseError> r = std::make_unique<int>(5);
    ASSERT_TRUE(r);
    std::unique_ptr<int> taken = std::move(r).value();
    EXPECT_EQ(*taken, 5);
}
