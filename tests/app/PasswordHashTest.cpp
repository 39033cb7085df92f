/*
 * Checks that PasswordHash::verify matches typed text against each stored form: an argon2id hash,
 * the digit form EncodePsd gives, and an empty value. It also checks that needsRehash flags the
 * digit and empty forms but not the hash.
 */
#include "app/PasswordHash.h"
#include "AppTestSupport.h"
#include "common/Commonu.h"

namespace {

TEST(PasswordHashTest, VerifiesEachStoredForm)
{
    // Hashed once and shared by the cases, since each call gives a new salt.
    const QString hashed = PasswordHash::hash("秘密 pw");
    struct Case {
        const char* what;
        QString stored, typed;
        bool ok;
    };
    const QList<Case> cases = {
        {"hash", hashed, "秘密 pw", true},
        {"hash, wrong", hashed, "秘密 pW", false},
        {"hash, empty typed", hashed, "", false},
        {"digit form", EncodePsd("abc"), "abc", true},
        {"digit form, prefix typed", EncodePsd("abc"), "ab", false},
        {"digit form of Chinese", EncodePsd("中文"), "中文", true},
        {"empty", "", "", true},
        {"empty, something typed", "", "x", false},
        {"digits of a wrong length decode to empty", "12", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PasswordHash::verify(c.typed, c.stored), c.ok);
    }
    EXPECT_TRUE(hashed.startsWith("$argon2id$"));
    // Same text, different hash, so checks go through verify, never string equality.
    EXPECT_NE(PasswordHash::hash("秘密 pw"), hashed);  // salted
    EXPECT_FALSE(PasswordHash::needsRehash(hashed));
    EXPECT_TRUE(PasswordHash::needsRehash(EncodePsd("abc")));
    // An empty stored password counts as needing a rehash too.
    EXPECT_TRUE(PasswordHash::needsRehash(""));
}

}  // namespace
