#include "platform/posix/user_account.h"

#include <gtest/gtest.h>

TEST(UserAccount, FullNameIsTheGecosUpToTheFirstCommaElseTheLogin)
{
    const struct {
        const char* gecos;
        const char* login;
        QString name;
    } cases[] = {
        {"Anna Berg,Room 4,555-1234,,", "anna", "Anna Berg"},
        {"Anna Berg", "anna", "Anna Berg"},
        {"J\xc3\xb8rn \xc3\x85s", "jorn", "J\u00f8rn \u00c5s"},
        {"", "anna", "anna"},
        {",Room 4,,", "anna", "anna"},
        {"  ,", "anna", "anna"},
        {nullptr, "anna", "anna"},
        {nullptr, nullptr, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::posix::fullUserName(c.gecos, c.login), c.name) << (c.gecos ? c.gecos : "(null)");
}

TEST(UserAccount, TheProcessUserHasAName)
{
    EXPECT_FALSE(platform::posix::fullUserName().isEmpty());
}
