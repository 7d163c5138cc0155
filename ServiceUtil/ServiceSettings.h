#pragma once
// What the host hands a worker in its environment, plus the peers' names.
#include <string>

namespace zarn {

struct ServiceSettings {
  std::string pipe_name;                    // "zarn-pipe-name"
  std::string webapp_name = "zarn-webapp";  // replies to its requests; notifications go here
  std::string master_name = "zarn-master";
  std::string own_name;     // the program's service name
  std::string device_id;    // "zarn-device-id"
  std::string temp_dir;     // "zarn-temp-dir", used as given: ends with a backslash
  std::string current_dir;  // "zarn-current-dir"
};

}  // namespace zarn
