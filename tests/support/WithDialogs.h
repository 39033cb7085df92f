#pragma once

#include <gtest/gtest.h>

#include "platform/desktop/DialogService.h"

// Installs a scripted dialog service for the test and removes it after.
class WithDialogs : public ::testing::Test {
protected:
    void SetUp() override { DialogService::setInstance(&dialogs); }
    void TearDown() override { DialogService::setInstance(nullptr); }
    ScriptedDialogService dialogs;
};
