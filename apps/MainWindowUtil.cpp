// Module "util": the face-AI host's commands, periodic pictures and highlight
// clips. Runs on the host link's worker thread; nothing here waits for the work.
#include <exception>

#include "FaceAi/FaceAi.h"
#include "ServiceUtil/ClockAndFolders.h"
#include "ServiceUtil/JsonAccess.h"
#include "ServiceUtil/MessageHandling.h"
#include "ServiceUtil/TextConvert.h"
#include "Util/FileNamePart.h"
#include "Util/LogLine.h"
#include "VideoRender/PictureRecord.h"
#include "VideoRender/SplendidMgr.h"
#include "apps/HostPaths.h"
#include "apps/MainWindow.h"
#include "apps/RequestLog.h"

namespace zarn {
namespace {

// The words are matched as substrings, so "local_remote" sets both bits and a text with neither
// word gives 0.
int SidesOf(const std::string& record_type) {
  int sides = 0;
  if (record_type.find("local") != std::string::npos) sides |= CPictureRecord::kLocal;
  if (record_type.find("remote") != std::string::npos) sides |= CPictureRecord::kRemote;
  return sides;
}

// A text member; false when it is there but of another kind.
bool ReadText(const nlohmann::json& info, const char* key, std::string* out) {
  // An absent key counts as success and leaves *out untouched. Only a present member that is not a
  // string fails.
  if (!JsonHasKey(info, key)) return true;
  const nlohmann::json& v = info.at(key);
  if (!v.is_string()) return false;
  *out = v.get<std::string>();
  return true;
}

}  // namespace

// "restartFaceAI" needs no info. Every other action needs info that parses as JSON, and actions
// not matched here still answer ok.
int MainWindow::OnUtilCommand(MessageContent* m) {
  LogRequest(*m);
  if (m->action == "restartFaceAI") {
    FaceAi::RestartCounter() = 0;
    return kStatusOk;
  }
  nlohmann::json info;
  if (!ParseJsonText(m->info, info)) return kStatusFailed;
  // "setFaceParam" is handed the raw text, not the parsed JSON; the parse above only makes sure
  // the text is valid JSON.
  if (m->action == "setFaceParam") FaceAi::postOptions(m->info);
  // A refused command did nothing: the host must not take it for done.
  if (m->action == "recordPicture") return OnRecordPictureCommand(m->info) ? kStatusOk : kStatusFailed;
  if (m->action == "videoRecord") return OnVideoRecordCommand(m->info) ? kStatusOk : kStatusFailed;
  return kStatusOk;
}

// An unknown "messageType" gives kNone with no error. A text member of the wrong kind gives an
// error with kNone but no refusal, so it is only logged and answered ok.
MainWindow::PictureCommand MainWindow::ParseRecordPictureCommand(const nlohmann::json& info) {
  PictureCommand c;
  std::string type = JsonGetString(info, "messageType", "");
  std::string record_type;
  if (type == "start") {
    std::string prefix, directory;
    if (!ReadText(info, "lessonPlanId", &c.lessonPlanId) || !ReadText(info, "prefix", &prefix) ||
        !ReadText(info, "recordType", &record_type) || !ReadText(info, "directoryName", &directory)) {
      c.error = "RecordCommand expection";
      return c;
    }
    const nlohmann::json interval = JsonGetValue(info, "interval", nullptr);
    // The interval is taken only when it is an integer; any other kind gives 0.
    c.interval = interval.is_number_integer() ? JsonGetInt(info, "interval", 0) : 0;
    c.sides = SidesOf(record_type);
    // Host names must not lead out of the picture folder.
    if (!directory.empty() && !SafeSubfolder(directory, &c.directoryName)) {
      c.error = "recordPicture directoryName refused: " + directory;
      c.refused = true;
      return c;
    }
    c.prefix = FileNamePart(prefix);
    c.kind = PictureCommand::kStart;
  } else if (type == "stop") {
    if (!ReadText(info, "recordType", &record_type)) {
      c.error = "RecordCommand expection";
      return c;
    }
    c.sides = SidesOf(record_type);
    c.kind = PictureCommand::kStop;
  }
  return c;
}

bool MainWindow::OnRecordPictureCommand(const std::string& info_text) {
  nlohmann::json info;
  // OnUtilCommand has already parsed this same text, so this early return is not reached from
  // there.
  if (!ParseJsonText(info_text, info)) return true;
  PictureCommand c = ParseRecordPictureCommand(info);
  // Only a refusal fails the command. A malformed command logs its error, does nothing because its
  // kind is kNone, and still reports done.
  if (c.refused) {
    ZARN_LOG(LogLevel::Warn) << c.error;
    return false;
  }
  if (!c.error.empty()) ZARN_LOG(LogLevel::Info) << c.error;
  if (c.kind == PictureCommand::kStart)
    CPictureRecord::GetInstance().Configure(c.lessonPlanId, c.interval, c.directoryName, c.prefix, c.sides);
  else if (c.kind == PictureCommand::kStop)
    CPictureRecord::GetInstance().Stop(c.sides);
  return true;
}

// Missing members give 0 and an empty file. The record's other fields, such as its kind, are left
// as they are.
void MainWindow::ParsePaneConfig(const nlohmann::json& pane, VideoRecordConfig& record) {
  record.x = JsonGetUInt(pane, "x", 0);
  record.y = JsonGetUInt(pane, "y", 0);
  record.w = JsonGetUInt(pane, "w", 0);
  record.h = JsonGetUInt(pane, "h", 0);
  record.file = JsonGetString(pane, "file", "");
}

// "stopvideoRecord" means stop and needs nothing else. Any type but "videoRecord" gives kNone. The
// frame rate is read from "fs".
MainWindow::VideoRecordCommand MainWindow::ParseVideoRecordCommand(const nlohmann::json& info, const std::string& base,
                                                                   const std::vector<std::string>& roots) {
  VideoRecordCommand c;
  std::string type = JsonGetString(info, "messageType", "");
  if (type == "stopvideoRecord") {
    c.kind = VideoRecordCommand::kStop;
    return c;
  }
  if (type != "videoRecord") return c;
  c.kind = VideoRecordCommand::kStart;
  const nlohmann::json video = JsonGetValue(info, "video", nullptr);
  c.title = JsonGetString(video, "title", "");
  c.fps = JsonGetInt(video, "fs", 15);
  c.duration = JsonGetInt(video, "duration", 10000);
  c.snapInterval = JsonGetInt(video, "snapInterval", 1000);
  const nlohmann::json rect = JsonGetValue(video, "snapRect", nullptr);
  // The snapRect's w and h go into right and bottom, so snap holds x, y, width and height rather
  // than two corners.
  c.snap.left = static_cast<LONG>(JsonGetUInt(rect, "x", 0));
  c.snap.top = static_cast<LONG>(JsonGetUInt(rect, "y", 0));
  c.snap.right = static_cast<LONG>(JsonGetUInt(rect, "w", 0));
  c.snap.bottom = static_cast<LONG>(JsonGetUInt(rect, "h", 0));
  // Panes are read in this fixed order, and each present key adds one pane with its kind.
  static const struct {
    const char* key;
    int kind;
  } kPanes[] = {{"configStudent", 1}, {"configTeacher", 2}, {"configSnap", 0}, {"configBg", 3}};
  for (const auto& p : kPanes) {
    if (!JsonHasKey(info, p.key)) continue;
    VideoRecordConfig record;  // every pane starts from the defaults
    ParsePaneConfig(info.at(p.key), record);
    record.kind = p.kind;
    // An empty file stays empty and is not checked. A refused file is reported in its UTF-8 form
    // and cleared in the pane.
    if (!record.file.empty()) {
      // The recorder reads pictures by ANSI path, and only from the program's folders.
      std::string ansi = Utf8ToAnsiString(record.file);
      std::string full;
      if (FileInsideRoots(ansi, base, roots, &full)) {
        record.file = full;
      } else {
        c.refusedFiles.push_back(record.file);
        record.file.clear();
      }
    }
    c.panes.push_back(record);
  }
  return c;
}

bool MainWindow::OnVideoRecordCommand(const std::string& info_text) {
  nlohmann::json info;
  if (!ParseJsonText(info_text, info)) return true;
  try {
    CMessageHandling& link = CMessageHandling::GetInstance();
    std::string base = link.GetDir(nullptr, false);
    // The recorder only reads these pictures: the host's own folder will do too.
    std::vector<std::string> roots = {base, Utf8ToAnsiString(GetExeDirUtf8())};
    // Besides the link's folder and the program's folder, the link's current folder is accepted
    // when it is set.
    if (!link.settings().current_dir.empty()) roots.push_back(link.settings().current_dir);
    VideoRecordCommand c = ParseVideoRecordCommand(info, base, roots);
    // A stop command returns before any panes are read, so only a start can be refused here.
    if (!c.refusedFiles.empty()) {
      // A clip without one of its pictures is not what the host asked for.
      for (const std::string& file : c.refusedFiles)
        ZARN_LOG(LogLevel::Warn) << "videoRecord refused, file outside the program's folders: " << file;
      return false;
    }
    if (c.kind == VideoRecordCommand::kStop) {
      SplendidMgr::GetInstance().StopAll(0);
    } else if (c.kind == VideoRecordCommand::kStart) {
      std::string title = Utf8ToAnsiString(c.title);
      // A start needs a title that is still non-empty after conversion to ANSI, and a nonzero snap
      // width and height. Otherwise nothing is recorded, yet the command is still reported done.
      if (!title.empty() && c.snap.right != 0 && c.snap.bottom != 0)
        SplendidMgr::GetInstance().StartRecordTask(title, &c.snap, c.panes, c.duration, c.fps, c.snapInterval, false);
    }
  } catch (const std::exception& e) {
    // Exceptions are only logged, and the command still counts as done.
    ZARN_LOG(LogLevel::Info) << e.what();
  }
  return true;
}

}  // namespace zarn
