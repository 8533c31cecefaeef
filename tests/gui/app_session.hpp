// One run of the program for a GUI test: a private home, the driver, and
// the page ready to take calls. Prints the driver's log when a test fails.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "gui/webdriver.hpp"

namespace zvn::gui {

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override { start({}); }

  void start(const std::vector<std::string>& args) {
    driver_.reset();
    driver_ = std::make_unique<WebDriver>(home_, args);
    driver_->wait_page_ready();
  }

  void TearDown() override {
    if (HasFailure()) report_failed_test(home_);
    driver_.reset();
  }

  // For a test that ends its page's web process on purpose: its failures
  // are its own, and the test script does not run it once more.
  void expect_page_end() { gui::expect_page_end(); }

  WebDriver& driver() { return *driver_; }
  const TestHome& home() const { return home_; }

  TestHome home_;
  std::unique_ptr<WebDriver> driver_;
};

}  // namespace zvn::gui
