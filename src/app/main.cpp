#include <QCoreApplication>
#include <QTextStream>

// Placeholder until the window exists: proves the build and the layers link.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream(stdout) << "Quenlo " << QUENLO_VERSION << ": the window is not built yet.\n";
    return 0;
}
