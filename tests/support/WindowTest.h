#pragma once

#include "process/Application.h"
#include "Files.h"
#include "app/Unit1.h"

#include <gtest/gtest.h>

#include <QTest>

#include <optional>

// A main window made for one test over the test program's own settings
// file, with a TApplication to dispatch the clicks; the file is removed
// before and after.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testfiles::SettingsFile::Remove();
        Application = new TApplication;
    }

    void TearDown() override
    {
        delete form_;
        form_ = nullptr;
        delete Application;
        Application = nullptr;
        testfiles::SettingsFile::Remove();
    }

    // Starts the window over a settings file with these bytes, or over no
    // file, and shows it.
    TForm1& open(const std::optional<String>& settings)
    {
        if (settings)
            testfiles::SettingsFile::Write(*settings);
        form_ = new TForm1(Application);
        form_->Show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form_->Window()));
        return *form_;
    }

    // The same over a file that holds the list value.
    TForm1& openWithList(const String& value) { return open(testfiles::SettingsFile::Text(value)); }

    // Ends the window as the end of the run does: the application has it
    // save, and destroys it.
    void destroyAsTheRunEnds()
    {
        Application->DestroyForms();
        form_ = nullptr;
    }

    TForm1* form_ = nullptr;
};
