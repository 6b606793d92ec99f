// A 10 MB B2 file through the real mail servers on loopback (aiosmtpd, dovecot): sent as one
// mail by the mail client, fetched back over POP3 and deleted, beside python3's smtplib and
// poplib moving the same mail's bytes the same way (the interpreter's start included, about
// 50 ms). Their ratio is printed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "chemins.h"
#include "dossier_application.h"
#include "client_courrier.h"
#include "fenetres_texte.h"
#include "profils.h"
#include "rapport_ratios.h"
#include "serveurs_courrier_test.h"
#include "support_test.h"

namespace {

namespace t = thelvane::test;

constexpr std::size_t kTaille = 10 * 1024 * 1024;

// Members are built in declaration order and destroyed in reverse: the servers need their folder
// to exist first, and they go away before that folder does.
struct Banc {
  t::DossierTemporaire application, serveurs_dossier, recus;
  t::ServeursCourrier serveurs{serveurs_dossier.chemin(), "ps1", "motdepasse"};
  std::string fichier = application / "01ER001.b2";

  Banc() {
    std::string contenu(kTaille, '\0');
    // Repeatable binary content: each byte is bits 13 to 20 of the index times the constant, so
    // byte 0 is 0x00 and byte 1 is 0xBB (0x9E3779B1 >> 13 = 0x4F1BB).
    for (std::size_t i = 0; i < kTaille; ++i) contenu[i] = static_cast<char>((i * 2654435761u) >> 13);
    t::ecrire_fichier(fichier, contenu);
    Chemin_DefinirDossierApplicationPourTests(application.chemin().c_str());
    Ini_ReinitialiserPourTests();
    const char* p = Chemin_ProfilPrincipal();
    WritePrivateProfileString(Ini_SectionParametres(), "SSL", "N", p);
    // The ports are known only once the servers object exists, so they are written to the profile
    // at run time.
    WritePrivateProfileString(Ini_SectionParametres(), "SMTP_port",
                              std::to_string(serveurs.port_smtp()).c_str(), p);
    WritePrivateProfileString(Ini_SectionParametres(), "POP_port",
                              std::to_string(serveurs.port_pop()).c_str(), p);
    Ini_ViderSiModifie(p);
    // The account must match the one given to the servers above and the one written into the
    // Python script below.
    Courrier_Configurer(0, "127.0.0.1", "ps1@thelvane.test", "127.0.0.1", "ps1", "motdepasse",
                        "ps1", "motdepasse");
  }
};

Banc& banc() {
  // Built on the first call, which both benchmarks make before their timed loop, so creating the
  // file and servers is not measured. Both then share one mailbox.
  static Banc b;
  return b;
}

void BM_ClientCourrier(benchmark::State& etat) {
  Banc& b = banc();
  if (!b.serveurs.pret()) {
    etat.SkipWithError("servers not started");
    return;
  }
  const std::string dossier = b.recus.chemin() + "/";
  for (auto _ : etat) {
    FenetresTexte_ReinitialiserPourTests();
    if (Smtp_EnvoyerFichier("199@rss.test", "KW//", b.fichier.c_str(), "Application/EDI-consent",
                            "FSE/B2") != 0) {
      etat.SkipWithError("send failed");
      return;
    }
    int32_t n = 0;
    // Exactly one message is expected, so a mail left over from an earlier pass would fail the
    // run.
    if (Pop_RecupererMessages(dossier.c_str(), "File", 0, &n) != 0 || n != 1) {
      etat.SkipWithError("fetch failed");
      return;
    }
    // POP3 removes marked messages only when the session ends with QUIT, so the deletion and the
    // quit both have to happen before the next pass sends its mail.
    Pop_SupprimerMessage(0, 1);
    Pop_Quitter();
  }
  // Throughput counts the file's 10 MiB once per pass, neither the larger base64 form nor the two
  // directions separately.
  etat.SetBytesProcessed(static_cast<int64_t>(etat.iterations() * kTaille));
}

void BM_PythonSmtplibPoplib(benchmark::State& etat) {
  Banc& b = banc();
  if (!b.serveurs.pret()) {
    etat.SkipWithError("servers not started");
    return;
  }
  // The same mail as the client builds: base64 lines of 60 characters under the same headers.
  const std::string script =
      "import sys, smtplib, poplib, base64\n"
      "data = open(sys.argv[1], 'rb').read()\n"
      "b64 = base64.b64encode(data)\n"
      "lines = [b64[i:i+60] for i in range(0, len(b64), 60)]\n"
      "msg = (b'From: ps1@thelvane.test\\r\\nTo: 199@rss.test\\r\\nSubject: KW//\\r\\n'\n"
      "       b'MIME-Version: 1.0\\r\\nContent-Transfer-Encoding: base64\\r\\n'\n"
      "       b'Content-Type: Application/EDI-consent; name=01ER001.b2\\r\\n\\r\\n'\n"
      "       + b'\\r\\n'.join(lines) + b'\\r\\n')\n"
      "s = smtplib.SMTP('127.0.0.1', int(sys.argv[2])); s.login('ps1', 'motdepasse')\n"
      "s.sendmail('ps1@thelvane.test', ['199@rss.test'], msg); s.quit()\n"
      "p = poplib.POP3('127.0.0.1', int(sys.argv[3])); p.user('ps1'); p.pass_('motdepasse')\n"
      "n = p.stat()[0]; r = p.retr(1); p.dele(1); p.quit()\n"
      "sys.exit(0 if n == 1 else 1)\n";
  // The script contains single quotes itself, hence the quoting. The order of the arguments fixes
  // sys.argv: 1 is the file, 2 the SMTP port, 3 the POP port.
  const std::string ligne = "/usr/bin/python3 -c " + t::entre_apostrophes(script) + " " +
                            t::entre_apostrophes(b.fichier) + " " +
                            std::to_string(b.serveurs.port_smtp()) + " " +
                            std::to_string(b.serveurs.port_pop());
  for (auto _ : etat) {
    std::string sortie;
    // The status is nonzero when the mailbox did not hold exactly one mail or when Python raised
    // an exception, whose output then becomes the error text.
    if (t::executer_commande(ligne, &sortie) != 0) {
      etat.SkipWithError(sortie.c_str());
      return;
    }
  }
  etat.SetBytesProcessed(static_cast<int64_t>(etat.iterations() * kTaille));
}

// Wall time is used because much of the work runs in other processes, which this process's CPU
// time would leave out.
BENCHMARK(BM_ClientCourrier)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_PythonSmtplibPoplib)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  // These names carry the suffixes that Iterations(5) and UseRealTime() add, so changing either
  // registration means changing them here too.
  return banc::executer(argc, argv,
                        {{"10 MB B2 through SMTP and POP3 (client / python3)",
                          "BM_ClientCourrier/iterations:5/real_time",
                          "BM_PythonSmtplibPoplib/iterations:5/real_time"}});
}
