#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// Reads a written .xls/.xlsx with an independent reader (python3-xlrd):
// {"sheets": [{"name", "rows", "cols", "cells": [[value, ...], ...], "types": [[xlrd cell type, ...], ...],
//              "merged": [[r0, r1, c0, c1], ...]}]} (type 3 is a date cell, its value the day number).
// An empty object when the file cannot be read (the reader's message is logged).
QJsonObject readWorkbook(const QString& path);
// The cells of the first sheet, row by row.
QJsonArray firstSheetCells(const QJsonObject& book);
