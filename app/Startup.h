#pragma once

class QTranslator;

// What the program sets up once its QApplication exists, before any window:
// the caption of the default error display (the program's caption) and
// Qt's own Chinese texts for the standard buttons and dialogs, whatever the
// machine's locale. Returns the installed translator (owned by the
// application), or nullptr when Qt's Chinese translations are not found.
QTranslator* SetUpApplication();
