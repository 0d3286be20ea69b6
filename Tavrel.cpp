// Placeholder entry until the main window lands: an empty window titled "Tavrel".
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("Tavrel");
    window.resize(336, 480);
    window.show();
    return app.exec();
}
