// Stand-in until the sky plot is built.
#include "console/skyplot_qt.h"

#include <QWidget>

QWidget *skyplot_create(QWidget *parent)
{
    return new QWidget(parent);
}
