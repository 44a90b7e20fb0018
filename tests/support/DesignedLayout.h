#pragma once

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <stdexcept>
#include <vector>

// The main window as designed, read from tests/support/layout.json, which
// the tests of the built program click by as well.
struct DesignedLayout {
    struct Control {
        QString object;
        QString text; // a button's caption or the combo box's field
        QRect geometry;
    };

    QString caption;
    QPoint position; // the outer window's, as are the size's
    QSize size;
    int rowHeight = 0;
    std::vector<Control> controls; // in tab order

    // The layout of ITEMLIST_LAYOUT, read once; throws when it cannot be read.
    static const DesignedLayout& get()
    {
        static const DesignedLayout layout = read(QStringLiteral(ITEMLIST_LAYOUT));
        return layout;
    }

private:
    static QRect rect(const QJsonArray& a) { return {a[0].toInt(), a[1].toInt(), a[2].toInt(), a[3].toInt()}; }

    static DesignedLayout read(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read " + path.toStdString());
        const QJsonObject o = QJsonDocument::fromJson(file.readAll()).object();
        DesignedLayout layout;
        layout.caption = o["caption"].toString();
        const QJsonArray position = o["position"].toArray(), size = o["size"].toArray();
        layout.position = {position[0].toInt(), position[1].toInt()};
        layout.size = {size[0].toInt(), size[1].toInt()};
        layout.rowHeight = o["row_height"].toInt();
        for (const QJsonValue c : o["controls"].toArray())
            layout.controls.push_back({c["object"].toString(), c["text"].toString(), rect(c["geometry"].toArray())});
        return layout;
    }
};
