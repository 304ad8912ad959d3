#pragma once

#include "ViewModels/SessionViewModel.h"

#include <QtQml/qqml.h>

// The session engine as the screens see it: a type they can name but never create.
struct SessionViewModelForeign {
    Q_GADGET
    QML_FOREIGN(SessionViewModel)
    QML_NAMED_ELEMENT(SessionViewModel)
    QML_UNCREATABLE("Made by the tab view")
};
