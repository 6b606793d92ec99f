// A teleservice exchange (the treating-physician request expanded, posted over TLS to the
// loopback HTTPS server of the tests, its answer read, written and decoded) beside, in the same
// run and against the same server, `openssl s_client` sending the very POST bytes of that
// exchange and reading the answer to the end. The ratio is what the engine adds over a bare TLS
// round trip of the same bytes; the baseline also pays for starting a process, the engine for
// its templates, files and decoding.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "chemins.h"
#include "client_tls.h"
#include "dossier_application.h"
#include "echange_soap.h"
#include "profils.h"
#include "rapport_ratios.h"
#include "serveur_https_test.h"
#include "support_test.h"

// Compares a full teleservice exchange with a bare TLS client sending the same request to the same
// local server. The shared fixture prepares an application folder, profile and canned answer, then
// runs one exchange to capture the request bytes and saves them to a file. One benchmark repeats
// that exchange in this process; the other starts an openssl process per iteration with the saved
// file as its input. Both therefore depend on the fixture having been built first, which banc()
// does on first use.
extern char** environ;

namespace {

using thelvane::test::ecrire_fichier;
using thelvane::test::lire_fichier;

std::string autorite(const char* nom) {
  return thelvane::test::dossier_fixtures() + "/autorite_tls/" + nom;
}

// Members are destroyed in reverse order, so the server goes before the temporary folder.
struct Banc {
  thelvane::test::DossierTemporaire app;
  thelvane::test::ServeurHttps serveur{autorite("serveur.pem"), autorite("serveur.key")};
  std::string requete;  // the POST bytes of one exchange, as the server received them

  Banc() {
    // The application folder is set before the profile path is asked for below, and the settings
    // are then written to that path.
    Chemin_DefinirDossierApplicationPourTests(app.chemin().c_str());
    const std::string sources = thelvane::test::dossier_sources();
    for (const char* d : {"Certificats", "Interface", "Logs"})
      thelvane::test::creer_dossiers(app / d);
    ecrire_fichier(app / "Certificats/RootcertC_TLSi.pem",
                   lire_fichier(autorite("RootcertC_TLSi.pem")));
    for (const char* m : {"IMTenv.txt", "IMTbody.txt"})
      ecrire_fichier(app / m, lire_fichier(sources + "/fixtures/web/teleservice/" + m));
    ecrire_fichier(app / "Interface/AssertionCPS.xml", "<Assertion>essai</Assertion>");
    const char* p = Chemin_ProfilPrincipal();
    WritePrivateProfileString(Ini_SectionRepertoires(), "Interface", (app / "Interface").c_str(),
                              p);
    WritePrivateProfileString(Ini_SectionRepertoires(), "Logs", (app / "Logs").c_str(), p);
    // The port comes from the running server, which is why serveur is built before this body runs.
    const std::pair<const char*, std::string> cles[] = {{"Host", "localhost"},
                                                        {"Port", std::to_string(serveur.port())},
                                                        {"URL", "lps"},
                                                        {"Rootcert", "RootcertC_TLSi.pem"},
                                                        {"Timeout", "10"}};
    for (const auto& [cle, valeur] : cles)
      WritePrivateProfileString("Host", cle, valeur.c_str(), p);
    WritePrivateProfileString("Requete", "Envelope", "IMTenv.txt", p);
    WritePrivateProfileString("Requete", "Body", "IMTbody.txt", p);
    WritePrivateProfileString("Standard", "Nir", "2850399123456", p);
    WritePrivateProfileString("Standard", "Nom", "DUPONT", p);
    const std::string reponse = lire_fichier(sources + "/fixtures/teleservices/echange_imt.xml");
    serveur.repondre("/lps",
                     "HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml\r\n"
                     "Content-Length: {{Content-Length}}\r\n\r\n" +
                         reponse);
    char resultat[16384];
    // This exchange serves to obtain the request: the server keeps what it received, and the last
    // entry is the POST to replay. If nothing arrived, requete stays empty and an empty file is
    // written.
    Teleservice_Appeler(-1, 0, 0x8, resultat, sizeof resultat);
    const std::vector<std::string> q = serveur.requetes();
    if (!q.empty()) requete = q.back();
    ecrire_fichier(app / "requete.txt", requete);
  }
};

// Both benchmarks share this one instance, which lives until the program exits.
Banc& banc() {
  static Banc b;
  return b;
}

void BM_EchangeSoap(benchmark::State& state) {
  Banc& b = banc();
  char resultat[16384];
  for (auto _ : state) {
    // The arguments are those of the fixture's capturing call, so the replayed request comes from
    // the same kind of exchange.
    const int r = Teleservice_Appeler(-1, 0, 0x8, resultat, sizeof resultat);
    if (r != ECHANGE_OK) state.SkipWithError("exchange failed");
  }
  // Only the request's bytes are counted, here and in the baseline; the answer is left out of both
  // rates.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(b.requete.size()));
}

// `openssl s_client` with the request on its input, its output read to the end.
void BM_OpensslSClient(benchmark::State& state) {
  Banc& b = banc();
  const std::string connect = "127.0.0.1:" + std::to_string(b.serveur.port());
  const std::string ca = autorite("ac.pem");
  const std::string entree = b.app / "requete.txt";
  for (auto _ : state) {
    int tube[2];
    if (::pipe(tube) != 0) {
      state.SkipWithError("pipe");
      break;
    }
    // The child applies these actions in the order they are added: input from the request file,
    // output to the pipe, errors discarded, then its copy of the read end closed.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, entree.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, tube[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, tube[0]);
    // With -ign_eof the client stays connected after the request file ends, so the answer can
    // still arrive. With -verify_return_error a certificate that does not verify against the CA
    // file ends the handshake instead of being merely reported.
    std::vector<std::string> args = {"openssl",
                                     "s_client",
                                     "-quiet",
                                     "-ign_eof",
                                     "-connect",
                                     connect,
                                     "-servername",
                                     "localhost",
                                     "-CAfile",
                                     ca,
                                     "-verify_return_error"};
    std::vector<char*> argv;
    // argv points into the strings of args, so args must not change or go away before the spawn
    // call returns.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp returns the error number itself, 0 on success, and looks openssl up in PATH.
    const int e = posix_spawnp(&pid, "openssl", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(tube[1]);
    std::string sortie;
    char bloc[16384];
    ssize_t n;
    // read returns 0 only once all write ends are closed. The parent has just closed its own; if
    // it kept it, this loop would block after openssl had exited.
    while ((n = ::read(tube[0], bloc, sizeof bloc)) > 0)
      sortie.append(bloc, static_cast<std::size_t>(n));
    ::close(tube[0]);
    // Reaping the child leaves no zombie and puts its exit inside the measured time. Without a
    // successful spawn there is no pid to wait for.
    if (e == 0) ::waitpid(pid, nullptr, 0);
    if (e != 0 || sortie.find("HTTP/1.1 200") == std::string::npos)
      state.SkipWithError("openssl s_client failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(b.requete.size()));
}

}  // namespace

BENCHMARK(BM_EchangeSoap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpensslSClient)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // Lookup of a name before :: ignores functions, so banc:: is the namespace here despite the
  // banc() function above.
  return banc::executer(
      argc, argv, {{"SOAP exchange / openssl s_client", "BM_EchangeSoap", "BM_OpensslSClient"}});
}
