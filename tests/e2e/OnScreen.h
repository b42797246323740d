#pragma once

#include <gtest/gtest.h>

#include <memory>

#include <QtGlobal>

#include "tests/e2e/OperatorScreen.h"
#include "tests/e2e/pair/DemoPair.h"

// A pair fixture (`PairBase`, a PairFixture) whose programs show their windows on a virtual
// display of the test's own, where the test types as an operator would. The programs inherit
// this process's environment: a display, and no forced platform (the tests' own windows stay
// offscreen). Skipped without the privilege the namespaced pair needs.
template <class PairBase>
class OnScreen : public PairBase {
  protected:
    bool withWindows() const override { return true; }

    void SetUp() override {
        const QString noPrivilege = DemoPair::missingPrivilege();
        if (!noPrivilege.isEmpty()) GTEST_SKIP() << noPrivilege.toStdString();
        screen_ = std::make_unique<OperatorScreen>();
        ASSERT_TRUE(screen_->error().isEmpty()) << screen_->error().toStdString();
        qputenv("DISPLAY", screen_->display().toLocal8Bit());
        qunsetenv("QT_QPA_PLATFORM");
        PairBase::SetUp();
    }

    void TearDown() override {
        PairBase::TearDown();
        qunsetenv("DISPLAY");
        qputenv("QT_QPA_PLATFORM", "offscreen");
        screen_.reset();
    }

    OperatorScreen& screen() const { return *screen_; }

  private:
    std::unique_ptr<OperatorScreen> screen_;
};
