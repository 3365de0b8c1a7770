// The widget tests need an application object. It is made before the first test and deleted
// after the last one, before the process's static objects go, which would otherwise be destroyed
// after it in an order Qt does not survive.
#include <QApplication>

#include <gtest/gtest.h>

namespace {

class ApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override { m_application = new QApplication(m_argc, m_argv); }
    void TearDown() override {
        delete m_application;
        m_application = nullptr;
    }

private:
    int m_argc = 1;
    char m_name[16] = "pipeline_tests";
    char* m_argv[2] = {m_name, nullptr};
    QApplication* m_application = nullptr;
};

[[maybe_unused]] const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

} // namespace
