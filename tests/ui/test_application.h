// One widget application per test program, offscreen unless the environment chooses.
#pragma once

#include <QApplication>

// Never destroyed: at exit the input devices that synthesised events created would otherwise
// be torn down after the statics of Qt Gui they depend on.
inline QApplication& testApplication() {
    static int argc = 1;
    static char name[] = "ui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}
