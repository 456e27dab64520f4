// pelagrin-pdf-worker: scores PDF documents for the agent in a process of
// its own (see worker_process.h).
#include "pdf/worker/worker_process.h"

int main(int argc, char** argv) { return pdf::worker::runPDFWorker(argc, argv); }
