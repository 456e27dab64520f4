// Times scorePDFBytes on each file given and, side by side in the same run,
// `pdftotext FILE -` (output discarded). Prints the median of several rounds
// of each and their ratio; fails when a ratio is above 2.
//
//   pdf_vs_tools [--rounds N] [--generate DIR] [--stages] [--agent HOST:PORT] FILE...
//
// --agent times what the browser extension waits for instead: the file
// POSTed to a running agent's "/score-pdf" (its worker pool), over one
// keep-alive connection, from the request's first byte to the verdict's
// last; the in-process time of scorePDFBytes is shown beside it.
// --generate writes a few generated documents to DIR first and adds them.
// --stages prints the pipeline's stage timings of the last round of each file.
// --ours-only skips the reference (for documents it cannot finish, such as
// text bombs) and prints the peak resident size of the process.
// --refdata DIR scores with the reference data of DIR (by default an empty
// folder, as an agent without reference files has).
// --corpus also times `qpdf --check FILE` followed by pdftotext, and ends
// with the corpus figures: the totals and their ratios, the five files that
// took us longest, and every file answered "pdf_parse_timeout" (with what
// pdftotext took on it). It fails when the total or the median of the
// files' ratios is above 0.5 of pdftotext's, or when a file that pdftotext
// reads within 3 s timed out.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/format.h"
#include "base/log.h"
#include "bench_corpus.h"
#include "pdf/job.h"
#include "pdf/scoring.h"
#include "pdf_test_docs.h"
#include "records/policy_holder.h"
#include "refdata/refdata.h"

extern char** environ;

namespace {

using pdfbench::median;
using pdfbench::nowMs;
using pdfbench::readFile;
using pdfbench::writeFile;

// Keeps the pipeline's "took" lines of the current document.
class StageLines : public base::log::Sink {
 public:
  void write(std::string_view line) override {
    if (line.find(" took ") != std::string_view::npos) lines_.emplace_back(line);
  }
  std::vector<std::string> take() { return std::exchange(lines_, {}); }

 private:
  std::vector<std::string> lines_;
};

bool runQuiet(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return true;
}

// A client of the agent's "/score-pdf" over one keep-alive connection
// (opened again when the agent closes it).
class AgentClient {
 public:
  explicit AgentClient(std::string address) : address_(std::move(address)) {}
  ~AgentClient() { disconnect(); }
  AgentClient(const AgentClient&) = delete;
  AgentClient& operator=(const AgentClient&) = delete;

  // The verdict's JSON for the document, or nothing (the reason on stderr)
  // when the agent did not answer 200.
  std::optional<std::string> score(const std::string& doc, const std::string& name) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (fd_ < 0 && !connectToAgent()) return std::nullopt;
      const std::string head = base::format(
          "POST /score-pdf HTTP/1.1\r\nHost: %s\r\nContent-Type: application/pdf\r\n"
          "Content-Length: %d\r\nX-Source-URL: %s\r\n\r\n",
          address_, doc.size(), name);
      std::string answer;
      int status = 0;
      bool close = false;
      if (sendAll(head) && sendAll(doc) && readAnswer(answer, status, close)) {
        if (close) disconnect();
        if (status == 200) return answer;
        std::fprintf(stderr, "%s: /score-pdf answered %d %s\n", name.c_str(), status,
                     answer.c_str());
        return std::nullopt;
      }
      disconnect();  // closed while idle: once more on a new connection
    }
    std::fprintf(stderr, "%s: no answer from %s\n", name.c_str(), address_.c_str());
    return std::nullopt;
  }

 private:
  bool connectToAgent() {
    const size_t colon = address_.rfind(':');
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(std::atoi(address_.c_str() + colon + 1)));
    if (colon == std::string::npos ||
        inet_pton(AF_INET, address_.substr(0, colon).c_str(), &sa.sin_addr) != 1) {
      std::fprintf(stderr, "--agent wants HOST:PORT with an IPv4 host\n");
      return false;
    }
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
      disconnect();
      return false;
    }
    return true;
  }
  void disconnect() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    buffered_.clear();
  }
  bool sendAll(std::string_view data) {
    while (!data.empty()) {
      const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  bool fill() {
    char buf[64 * 1024];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return false;
    buffered_.append(buf, static_cast<size_t>(n));
    return true;
  }
  // The status line, the headers the client needs (Content-Length,
  // Connection) and the body of one answer.
  bool readAnswer(std::string& body, int& status, bool& close) {
    size_t end;
    while ((end = buffered_.find("\r\n\r\n")) == std::string::npos) {
      if (!fill()) return false;
    }
    std::string head = buffered_.substr(0, end);
    buffered_.erase(0, end + 4);
    for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (head.size() < 12 || head.compare(0, 5, "http/") != 0) return false;
    status = std::atoi(head.c_str() + 9);
    const size_t cl = head.find("\r\ncontent-length:");
    if (cl == std::string::npos) return false;
    const size_t length = std::strtoul(head.c_str() + cl + 17, nullptr, 10);
    close = head.find("\r\nconnection: close") != std::string::npos;
    while (buffered_.size() < length) {
      if (!fill()) return false;
    }
    body = buffered_.substr(0, length);
    buffered_.erase(0, length);
    return true;
  }

  std::string address_;
  int fd_ = -1;
  std::string buffered_;
};

// The shared documents, and two more: the image scan stored as PNG rows,
// and a 3 MiB JPEG.
std::vector<std::string> generate(const std::string& dir) {
  std::vector<std::string> out = pdfbench::generateTextAndImages(dir);
  {
    // The same kind of scan stored the way PNG files are embedded: rows
    // with the PNG "Up" filter under a Flate predictor.
    pdftest::Doc d;
    d.pageTexts = {"scan", "scan", "scan", "scan"};
    std::mt19937 rng(2);
    const size_t rowBytes = 1200 * 3;
    for (size_t p = 0; p < 4; ++p) {
      std::string raw(rowBytes * 1600, '\0');
      for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = static_cast<char>((i / 3 % 1200 + i / rowBytes) ^ (rng() & 7));
      pdftest::Image img;
      img.filter = "/FlateDecode";
      img.colorSpace = "/DeviceRGB";
      img.width = 1200;
      img.height = 1600;
      img.decodeParms = "<< /Predictor 15 /Colors 3 /Columns 1200 >>";
      img.data.reserve(raw.size() + 1600);
      for (size_t r = 0; r < 1600; ++r) {
        img.data.push_back(2);
        for (size_t i = 0; i < rowBytes; ++i) {
          char up = r == 0 ? 0 : raw[(r - 1) * rowBytes + i];
          img.data.push_back(static_cast<char>(raw[r * rowBytes + i] - up));
        }
      }
      d.pageImages[p] = {img};
    }
    out.push_back(dir + "/gen_png_predicted_4x1200x1600.pdf");
    writeFile(out.back(), pdftest::build(d));
  }
  {
    // A manual of 40 pages with 68 screenshots (640 x 480, Flate RGB).
    pdftest::Doc d;
    std::mt19937 rng(3);
    for (size_t p = 0; p < 40; ++p) {
      d.pageTexts.push_back(base::format("Chapter %d: open the dialog and press the button.", p));
      for (size_t k = 0; k < (p < 28 ? 2u : 1u); ++k) {
        pdftest::Image img = pdfbench::flateRGBImage(640, 480);
        for (size_t i = 0; i < img.data.size(); ++i) {
          const size_t speck = i % 61 == 0 ? rng() & 15 : 0;
          img.data[i] = static_cast<char>(i / 1920 + p * 7 + k + speck);
        }
        d.pageImages[p].push_back(img);
      }
    }
    out.push_back(dir + "/gen_manual_40_pages_68_images.pdf");
    writeFile(out.back(), pdftest::build(d));
  }
  {
    pdftest::Doc d;
    d.pageTexts = {"Invoice"};
    pdftest::Image jpeg;
    jpeg.filter = "/DCTDecode";
    jpeg.width = 2000;
    jpeg.height = 2000;
    jpeg.data = std::string(3u << 20, '\x55');
    d.pageImages[0] = {jpeg};
    out.push_back(dir + "/gen_jpeg_3mib.pdf");
    writeFile(out.back(), pdftest::build(d));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  bool stages = false;
  bool oursOnly = false;
  bool corpus = false;
  std::string refdataDir;
  std::string agentAddress;
  const pdfbench::CorpusArgs args =
      pdfbench::parseCorpusArgs(argc, argv, generate, [&](std::string_view a, int& i) {
        if (a == "--stages") {
          stages = true;
        } else if (a == "--ours-only") {
          oursOnly = true;
        } else if (a == "--corpus") {
          corpus = true;
        } else if (a == "--refdata" && i + 1 < argc) {
          refdataDir = argv[++i];
        } else if (a == "--agent" && i + 1 < argc) {
          agentAddress = argv[++i];
        } else {
          return false;
        }
        return true;
      });
  std::string emptyDir;
  if (refdataDir.empty()) {
    char tmpl[] = "/tmp/pdf-bench-refdata-XXXXXX";
    if (mkdtemp(tmpl) != nullptr) emptyDir = refdataDir = tmpl;
  }
  // The default policy and the reference data of the folder.
  records::policyHolder pol(base::systemClock());
  refdata::RefdataHolder pdfRefdata;
  auto sources = refdata::Sources::New(refdataDir, base::systemClock());
  if (sources) pdfRefdata.use(*sources);
  const pdf::ScoringSetup setup{base::systemClock(), pol, pdfRefdata};
  auto stageLines = std::make_shared<StageLines>();
  base::log::setSinks({stageLines});
  std::optional<AgentClient> agent;
  if (!agentAddress.empty()) {
    agent.emplace(agentAddress);
    // A running agent, as the extension finds it: its pool has started
    // a worker and scored a document.
    if (!args.files.empty() && !agent->score(readFile(args.files.front()), args.files.front())) {
      return 1;
    }
  }
  pdfbench::printTableHead(agent ? "agent ms" : "score ms", "pdftotext");
  double worst = 0;
  struct FileFigures {
    std::string name;
    double ours = 0, pdftotext = 0, checked = 0;
    double inProcess = 0;  // with --agent: scorePDFBytes in this process
    bool timedOut = false;
  };
  std::vector<FileFigures> figures;
  bool unanswered = false;
  for (const std::string& path : args.files) {
    std::string doc = readFile(path);
    bool timedOut = false;
    std::function<void()> reference;
    if (!oursOnly) reference = [&] { runQuiet({"pdftotext", path, "-"}); };
    auto inProcess = [&] {
      stageLines->take();
      records::scoreResp v = pdf::scorePDFBytes(setup, pdf::PDFJob{doc, path, "", true});
      timedOut =
          timedOut || std::find(v.Tags.begin(), v.Tags.end(), "pdf_parse_timeout") != v.Tags.end();
    };
    auto overHTTP = [&] {
      std::optional<std::string> v = agent->score(doc, path);
      unanswered = unanswered || !v;
      timedOut = timedOut || (v && v->find("\"pdf_parse_timeout\"") != std::string::npos);
    };
    const pdfbench::PairedMedians m = agent
                                          ? pdfbench::timePaired(args.rounds, overHTTP, reference)
                                          : pdfbench::timePaired(args.rounds, inProcess, reference);
    const double inProcessMs = agent ? pdfbench::timePaired(args.rounds, inProcess, {}).first : 0;
    double checked = 0;
    if (corpus) {
      checked = pdfbench::timePaired(args.rounds,
                                     [&] {
                                       runQuiet({"qpdf", "--check", path});
                                       runQuiet({"pdftotext", path, "-"});
                                     },
                                     {})
                    .first;
    }
    figures.push_back({path, m.first, m.second, checked, inProcessMs, timedOut});
    if (oursOnly) {
      pdfbench::printTableRow(path, doc.size(), m.first, std::nullopt, 0);
    } else {
      worst = std::max(worst, m.first / m.second);
      pdfbench::printTableRow(path, doc.size(), m.first, m.second, m.first / m.second);
    }
    if (agent) std::printf("    in process %.1f ms\n", inProcessMs);
    if (stages) {
      for (const std::string& l : stageLines->take()) {
        size_t at = l.find("[pdf_parser]");
        std::printf("    %s", l.substr(at == std::string::npos ? 0 : at).c_str());
      }
    }
  }
  pdfRefdata.use(nullptr);
  if (!emptyDir.empty()) rmdir(emptyDir.c_str());
  if (oursOnly) {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("peak resident size %ld MiB\n", ru.ru_maxrss / 1024);
    return 0;
  }
  if (unanswered) {
    std::fprintf(stderr, "the agent left a document unanswered\n");
    return 1;
  }
  if (corpus) {
    double ours = 0, text = 0, checked = 0, inProcess = 0;
    for (const FileFigures& f : figures) {
      ours += f.ours;
      text += f.pdftotext;
      checked += f.checked;
      inProcess += f.inProcess;
    }
    const char* road = agent ? "/score-pdf over HTTP" : "scorePDFBytes in process";
    std::printf("\n%zu files, medians of %d rounds; agent: %s\n", figures.size(), args.rounds,
                road);
    std::printf("total agent %.0f ms, pdftotext %.0f ms, qpdf --check + pdftotext %.0f ms\n", ours,
                text, checked);
    std::vector<double> ratios, inProcessRatios;
    for (const FileFigures& f : figures) {
      ratios.push_back(f.ours / f.pdftotext);
      inProcessRatios.push_back(f.inProcess / f.pdftotext);
    }
    const double medianRatio = median(ratios);
    std::printf("agent / pdftotext %.2f (limit 0.50), agent / (qpdf --check + pdftotext) %.2f\n",
                ours / text, ours / checked);
    std::printf("median per file agent / pdftotext %.2f (limit 0.50)\n", medianRatio);
    if (agent) {
      std::printf(
          "in process (scorePDFBytes): total %.0f ms, / pdftotext %.2f, median per file %.2f\n",
          inProcess, inProcess / text, median(inProcessRatios));
    }
    std::vector<FileFigures> slow = figures;
    std::sort(slow.begin(), slow.end(),
              [](const FileFigures& x, const FileFigures& y) { return x.ours > y.ours; });
    std::printf("worst five by agent time:\n");
    for (size_t i = 0; i < slow.size() && i < 5; ++i) {
      std::printf("  %-60s agent %8.1f ms  pdftotext %8.1f ms  ratio %5.2f\n", slow[i].name.c_str(),
                  slow[i].ours, slow[i].pdftotext, slow[i].ours / slow[i].pdftotext);
    }
    bool lost = false;
    size_t timeouts = 0;
    for (const FileFigures& f : figures) {
      if (!f.timedOut) continue;
      ++timeouts;
      lost = lost || f.pdftotext <= 3000;
      std::printf("pdf_parse_timeout: %s (pdftotext %.1f ms)\n", f.name.c_str(), f.pdftotext);
    }
    std::printf("files answered pdf_parse_timeout: %zu\n", timeouts);
    return ours <= 0.5 * text && medianRatio <= 0.5 && !lost ? 0 : 1;
  }
  std::printf("worst ratio %.2f (limit 2.00)\n", worst);
  return worst <= 2.0 ? 0 : 1;
}
