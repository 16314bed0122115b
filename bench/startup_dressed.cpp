// The floor's window in the application's dark dress: what the dress alone
// adds to the first frame. The label of the minimal window, and below it one
// action button as the page has them (palette, and on Linux the Fusion style
// and the button drawn from the theme).
//   (no option)   the whole dress (dressApplication, the dressed button)
//   --fusion      the Fusion style alone, the button undressed
#include "bench/first_frame.h"
#include "ui/action_button.h"
#include "ui/app_style.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <string>

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    QApplication application(argc, argv);
    corridex::bench::FirstFrame firstFrame;
    if (mode == "--fusion") {
        QApplication::setStyle("Fusion");
    } else {
        corridex::dressApplication();
    }
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel("Corridex"));
    layout->addWidget(mode == "--fusion" ? new QPushButton("Scan now")
                                         : corridex::newActionButton("Scan now"));
    window.resize(820, 760);
    window.show();
    return QApplication::exec();
}
