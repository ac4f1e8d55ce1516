// The smallest Qt 6 program that does what asm2rom's user sees first: open
// Qt's own file chooser, then exit. The baseline for asm2rom's start-up cost.

#include <QApplication>
#include <QFileDialog>

int main(int argc, char** argv) {
  QApplication App(argc, argv);
  const QString File = QFileDialog::getOpenFileName(nullptr, "Select a file to convert", QString(), "asm (*.asm)",
                                                    nullptr, QFileDialog::DontUseNativeDialog);
  return File.isEmpty() ? 1 : 0;
}
