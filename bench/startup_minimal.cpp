// The floor: a minimal Qt Widgets program showing one window with one label.
#include "bench/first_frame.h"

#include <QLabel>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    corridex::bench::FirstFrame firstFrame;
    QLabel label("Corridex");
    label.resize(820, 760);
    label.show();
    return QApplication::exec();
}
