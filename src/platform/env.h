// What the components take from outside the agent: the clock and the
// system's facilities. The agent builds one Env at start-up and hands it to
// each component's start; a component keeps a pointer to it for its life and
// reads its clock and facilities from there, never from globals of its own.
// A test builds an Env of fakes (start from systemEnv() and replace what the
// test drives).
//
// Every member is set and outlives every component that holds the Env.
#pragma once

#include "base/time.h"
#include "platform/code_signatures.h"
#include "platform/data_protection.h"
#include "platform/event_tracing.h"
#include "platform/file_stamps.h"
#include "platform/host_names.h"
#include "platform/logon_data.h"
#include "platform/name_translation.h"
#include "platform/processes.h"
#include "platform/sessions.h"
#include "platform/system_commands.h"
#include "platform/tokens.h"

namespace platform {

struct Env {
  const base::Clock* clock;
  Processes* processes;
  CodeSignatures* codeSignatures;
  FileStamps* fileStamps;
  EventTracing* eventTracing;
  Sessions* sessions;
  Tokens* tokens;
  LogonData* logonData;
  NameTranslation* nameTranslation;
  HostNames* hostNames;
  SystemCommands* systemCommands;
  DataProtection* dataProtection;
};

// This machine's: the system clock and the system's facilities.
const Env& systemEnv();

}  // namespace platform
