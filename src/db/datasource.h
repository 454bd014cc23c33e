#pragma once

#include "db/dataset.h"

#include <QObject>
#include <QPointer>

namespace tarnwick {

// The link between one data set and the controls and editors bound to it.
// Owns nothing; the data set may go away first.
class TDataSource : public QObject
{
    Q_OBJECT
public:
    explicit TDataSource(TDataSet *dataSet = nullptr, QObject *parent = nullptr) : QObject(parent), FDataSet(dataSet) {}

    [[nodiscard]] TDataSet *DataSet() const { return FDataSet; }
    void SetDataSet(TDataSet *dataSet)
    {
        if (FDataSet == dataSet)
            return;
        FDataSet = dataSet;
        Q_EMIT DataSetChanged();
    }

Q_SIGNALS:
    void DataSetChanged();

private:
    QPointer<TDataSet> FDataSet;
};

} // namespace tarnwick
