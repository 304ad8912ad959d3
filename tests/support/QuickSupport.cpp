#include "support/QuickSupport.h"

#include <QQuickItem>

QObject* findIn(QObject* root, const QString& name) {
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QObject* child : root->children())
        if (QObject* found = findIn(child, name))
            return found;
    if (auto* item = qobject_cast<QQuickItem*>(root))
        for (QQuickItem* child : item->childItems())
            if (QObject* found = findIn(child, name))
                return found;
    return nullptr;
}

QStringList laidOutTexts(QQuickItem* root) {
    QStringList texts;
    if (!root || !root->isVisible() || qFuzzyIsNull(root->opacity()))
        return texts;
    if (root->inherits("QQuickText"))
        texts.append(root->property("text").toString());
    for (QQuickItem* child : root->childItems())
        texts += laidOutTexts(child);
    return texts;
}
