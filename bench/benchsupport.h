#pragma once
// What both benchmarks need: the tests' simulator launcher, the median of repeated timings, and the
// replay client run as its own process so that it pays the same start-up and login as the tool.

#include "simserver.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

// Starts the simulator on the scenario; ends the benchmark with a message
// when it cannot.
void startServer(SimServer &server, const QByteArray &scenarioJson);
// The server name the tool and the replay client are given.
QString serverName(const SimServer &server);

double median(std::vector<double> values);
double minimum(const std::vector<double> &values);

// Runs a program to its end and returns its wall time in seconds; exits the
// benchmark when the exit code is not one of the accepted ones.
double timeProcess(const QString &program, const QStringList &arguments,
                   const std::vector<int> &acceptedExitCodes = {0});

// The replay mode shared by both benchmark programs: connect, run every
// statement of the file (one JSON string per line) and read all results.
// Returns the process exit code.
int replayStatements(const QString &server, const QString &user, const QString &password,
                     const QString &statementsFile);
