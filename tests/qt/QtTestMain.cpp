// The widget tests run the real Qt views, offscreen unless a platform is asked for. The whole
// application keeps session logs in the user's state folder: the tests give it one of their own,
// so that no run leaves logs behind in the home folder of whoever runs them.
#include <gtest/gtest.h>
#include <QApplication>
#include <cstdlib>

#include "support/TestSupport.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    const kqtest::TempFolder state;
    ::setenv("XDG_STATE_HOME", state.path().c_str(), 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
