#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <utility>

namespace tavrin {

// The notices the licences sheet shows, read afresh each time it opens.
class LicencesModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
  Q_PROPERTY(QStringList paragraphs READ paragraphs NOTIFY changed)

 public:
  explicit LicencesModel(QString path, QObject* parent = nullptr) : QObject(parent), path_(std::move(path)) {}

  bool loaded() const { return loaded_; }
  QStringList paragraphs() const { return paragraphs_; }

  Q_INVOKABLE void reload();

 signals:
  void changed();

 private:
  QString path_;
  bool loaded_ = false;
  QStringList paragraphs_;
};

}  // namespace tavrin
