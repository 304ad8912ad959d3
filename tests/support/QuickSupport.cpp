#include "support/QuickSupport.h"

#include <QQuickItem>
#include <QSet>

namespace {

// An item's QObject children and its visual children overlap, and so do theirs: without
// remembering what was searched, a deep tree is searched over and over. A subtree searched
// once held no match, so skipping it later finds the same first match.
QObject* findOnce(QObject* object, const QString& name, QSet<QObject*>& searched) {
    if (!object || searched.contains(object))
        return nullptr;
    searched.insert(object);
    if (object->objectName() == name)
        return object;
    for (QObject* child : object->children())
        if (QObject* found = findOnce(child, name, searched))
            return found;
    if (auto* item = qobject_cast<QQuickItem*>(object))
        for (QQuickItem* child : item->childItems())
            if (QObject* found = findOnce(child, name, searched))
                return found;
    return nullptr;
}

} // namespace

QObject* findIn(QObject* root, const QString& name) {
    QSet<QObject*> searched;
    return findOnce(root, name, searched);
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
