#include <QApplication>

#include <gtest/gtest.h>

namespace {

// The widgets under test need one application object for the whole run.
class CApplicationEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "ui_tests";
        static char* argv[] = {name, nullptr};
        m_pApplication = new QApplication(argc, argv);
    }
    void TearDown() override {
        delete m_pApplication;
        m_pApplication = nullptr;
    }

  private:
    QApplication* m_pApplication = nullptr;
};

const auto* const g_pEnvironment = ::testing::AddGlobalTestEnvironment(new CApplicationEnvironment);

} // namespace
