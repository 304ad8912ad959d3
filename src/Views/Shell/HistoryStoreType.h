#pragma once

#include "Models/HistoryStore.h"

#include <QtQml/qqml.h>

// The history store as the History and Insights screens see it: a type they can name but
// never create.
struct HistoryStoreForeign {
    Q_GADGET
    QML_FOREIGN(HistoryStore)
    QML_NAMED_ELEMENT(HistoryStore)
    QML_UNCREATABLE("Given by the application")
};
