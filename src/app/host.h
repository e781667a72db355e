#pragma once

#include <QStringList>

// Starts the desktop application with its one window and runs it until it quits.
int runDesktop(int& argc, char** argv, const QStringList& arguments);
