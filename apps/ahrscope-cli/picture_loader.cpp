// Finds and loads the picture module (picture_module.h) when a command draws.

#include <QLibrary>
#include <filesystem>
#include <system_error>

#include "picture_module.h"

namespace ahrs::cli {

QString SaveDrawingThroughModule(const plot::Drawing& drawing, const QString& path) {
  // The module's place is fixed relative to the program's own file, in the build tree as
  // in an installation; the program's file is found through /proc, whatever the current
  // folder or the name it was started by.
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    return QStringLiteral("cannot draw %1: the program's own folder is unknown (%2)")
        .arg(path, QString::fromStdString(ec.message()));
  }
  const std::filesystem::path modulePath =
      (program.parent_path() / AHRSCOPE_CLI_PICTURE_MODULE).lexically_normal();
  const QString moduleName = QString::fromStdString(modulePath.string());
  if (!std::filesystem::is_regular_file(modulePath, ec)) {
    return QStringLiteral("cannot draw %1: the picture module %2 is missing").arg(path, moduleName);
  }
  QLibrary module(moduleName);
  const auto save = reinterpret_cast<SaveDrawingEntry>(module.resolve(kSaveDrawingSymbol));
  if (!save) {
    return QStringLiteral("cannot draw %1: the picture module is not usable: %2")
        .arg(path, module.errorString());
  }
  QString error;
  save(drawing, path, error);
  return error;
}

}  // namespace ahrs::cli
