#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

#include "support/TestDb.h"

// A fresh invoice database per test case, once on SQLite and once on the
// PostgreSQL test cluster (INSTANTIATE_TEST_SUITE_P with both backends).
class BackendTest : public ::testing::TestWithParam<TestBackend> {
protected:
    void SetUp() override
    {
        if (GetParam() == TestBackend::PostgreSQL && !TestDb::postgresAvailable())
            GTEST_SKIP() << "PostgreSQL test cluster not configured (FPRZ_PG_DIR)";
        db = std::make_unique<TestDb>(GetParam());
        ASSERT_TRUE(db->ok()) << db->error().toStdString();
    }
    void TearDown() override { db.reset(); }

    bool pg() const { return GetParam() == TestBackend::PostgreSQL; }

    std::unique_ptr<TestDb> db;
};

inline void PrintTo(TestBackend backend, std::ostream* os)
{
    *os << (backend == TestBackend::SQLite ? "SQLite" : "PostgreSQL");
}

inline std::string BackendName(const ::testing::TestParamInfo<TestBackend>& info)
{
    return info.param == TestBackend::SQLite ? "SQLite" : "PostgreSQL";
}
