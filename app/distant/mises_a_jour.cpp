/*
 * Brings numbered packages in one after the other from a folder or over TLS, and stops at the
 * first number the source does not have. MAJ_TelechargerPaquets picks source and target from the
 * profile, then depuis_dossier or depuis_serveur repeats the same round: MAJ_NomPaquet finds the
 * next number, the package and its signature are fetched, the signature is verified, and
 * MAJ_ExtrairePaquet unpacks. Progress is kept on disk, as ".log" markers in the target folder, so
 * a later run resumes from there.
 */
#include "mises_a_jour.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "archives.h"
#include "chaines.h"
#include "chemins.h"
#include "client_tls.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "dossier_application.h"
#include "encodages.h"
#include "fenetres_texte.h"
#include "fichiers_memoire.h"
#include "profils.h"
#include "ressources_en_ligne.h"

using namespace thelvane::cp1252;

namespace {

constexpr int kAttentePaquet = 10;
constexpr const char* kRootcertParDefaut = "RootcertC_Rozarude.pem";

// Drops every final "/" but keeps a lone one, so the root folder stays valid: "/srv/maj//" gives
// "/srv/maj" and "/" stays "/".
std::string sans_barre_finale(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

bool dossier_existe(const std::string& d) {
  struct stat s {};
  return !d.empty() && ::stat(d.c_str(), &s) == 0 && S_ISDIR(s.st_mode);
}

// Fits the simple opening to the three-argument slot of TransportDistant; the third argument is
// ignored and 0 is passed on.
uint16_t ouvrir(const char* hote, int port, int) { return QelcomClient_OuvrirSimple(hote, port, 0); }
uint16_t fermer() { return QelcomClient_Fermer(); }
constexpr TransportDistant kTls{ouvrir, TlsClient_Envoyer, TlsClient_Attendre, TlsClient_Recevoir,
                                fermer};

// The setter answers the former value, so reading it takes two calls: one that puts 0 and one that
// puts the value back. A positive test value replaces the default of 10.
int attente_paquet() {
  const int essai = MisesAJour_DefinirAttentePourTests(0);
  MisesAJour_DefinirAttentePourTests(essai);
  return essai > 0 ? essai : kAttentePaquet;
}

struct Serveur {
  std::string hote;
  int port = 80;
  std::string ressource;
  std::string autorisation;  // the header line, empty when no credentials
};

void tracer_connexion(int64_t fenetre, const Serveur& s, bool ok) {
  Fen_AjouterChaine(fenetre, ok ? "\n\nConnexion serveur de mise à jour OK sur "_w1252.c_str()
                                : "\n\nConnexion serveur de mise à jour KO sur "_w1252.c_str());
  Fen_AjouterChaine(fenetre, s.hote.c_str());
  Fen_AjouterChaine(fenetre, ":");
  Fen_AjouterEntier(fenetre, s.port);
  Fen_AjouterChaine(fenetre, "\n");
}

// One GET of the server on a fresh verified connection.
ResultatHttp obtenir(int64_t fenetre, const Serveur& s, const std::string& fichier,
                     ReponseHttp* reponse, bool* connecte) {
  *connecte = false;
  // Nothing was opened, so this path returns without closing; past this point each path goes
  // through kTls.fermer().
  if (kTls.connecter(s.hote.c_str(), s.port, 0) != 0) {
    tracer_connexion(fenetre, s, false);
    return ResultatHttp::Abandon;
  }
  *connecte = true;
  tracer_connexion(fenetre, s, true);
  // The resource is optional: "maj" gives "GET /maj/MAJ_...", an empty one "GET /MAJ_..." without
  // a double slash. This text is traced as it is, which is why the credentials are not part of it
  // and are added only in the call to Http_Echanger.
  const std::string ligne = "GET /" + (s.ressource.empty() ? "" : s.ressource + "/") + fichier +
                            " HTTP/1.1\r\nHost: " + s.hote + "\r\n";
  Fen_AjouterChaine(fenetre, "\nEnvoyé : "_w1252.c_str());
  Fen_AjouterChaine(fenetre, ligne.c_str());
  const ResultatHttp r = Http_Echanger(kTls, fenetre, ligne + s.autorisation + "\r\n",
                                       attente_paquet(), false, reponse);
  kTls.fermer();
  return r;
}

bool signature_valide(int64_t fenetre, const std::string& octets, const std::string& signature) {
  // Only the answer 1 accepts; any other result refuses the package and leaves a line in the
  // trace.
  if (Signature_Verifier(octets, signature, Signature_FichierCle()) == 1) return true;
  Fen_AjouterChaine(fenetre, "\n\nSignature refusée\n"_w1252.c_str());
  return false;
}

void ecrire_signature(const std::string& chemin, const std::string& octets) {
  FILE* f = std::fopen(chemin.c_str(), "wb");
  if (f == nullptr) return;
  std::fwrite(octets.data(), 1, octets.size(), f);
  std::fclose(f);
}

// Answers 1 when the next number is not in the folder, even if that is the first one tried, and 0
// when a package is refused. With markers for 1 and 2, n becomes 3; once that package is unpacked
// the search starts again at 4.
int32_t depuis_dossier(int64_t fenetre, const std::string& source, const std::string& cible) {
  char nom[256];
  for (int32_t n = 1;; ++n) {
    n = MAJ_NomPaquet(n, cible.c_str(), nom, sizeof nom);
    // A package is published as ".TAR.GZ"; the update server's download keeps it in the
    // reference folder as ".tar.gz" with its signature, and names differ by case here.
    std::string chemin = source + "/MAJ_" + nom + ".TAR.GZ";
    std::optional<std::string> octets = Fichier_LireTout(chemin);
    if (!octets) {
      chemin = source + "/MAJ_" + nom + ".tar.gz";
      octets = Fichier_LireTout(chemin);
    }
    if (!octets) return 1;
    // The signature is looked for beside the name that was actually found, with the same case. The
    // test below runs left to right, so nothing is unpacked before the signature has been
    // accepted.
    const std::optional<std::string> signature = Fichier_LireTout(chemin + ".sig");
    if (!signature_valide(fenetre, *octets, signature.value_or("")) ||
        MAJ_ExtrairePaquet(cible.c_str(), nom, octets->data(),
                           static_cast<int64_t>(octets->size())) != 1)
      return 0;
  }
}

int32_t depuis_serveur(int64_t fenetre, const Serveur& s, const std::string& cible) {
  char nom[256];
  for (int32_t n = 1;; ++n) {
    n = MAJ_NomPaquet(n, cible.c_str(), nom, sizeof nom);
    const std::string fichier = std::string("MAJ_") + nom + ".TAR.GZ";
    ReponseHttp paquet;
    bool connecte = false;
    const ResultatHttp r = obtenir(fenetre, s, fichier, &paquet, &connecte);
    // Only a package the server reports absent ends the series with 1. A lost connection or
    // incomplete answer gives 0, as does a missing signature below, since the package itself was
    // there. Packages unpacked earlier in the loop stay in place.
    if (r == ResultatHttp::Absent) return 1;
    if (r != ResultatHttp::Complete) return 0;
    ReponseHttp signature;
    if (obtenir(fenetre, s, fichier + ".sig", &signature, &connecte) != ResultatHttp::Complete ||
        !signature_valide(fenetre, paquet.corps, signature.corps) ||
        MAJ_ExtrairePaquet(cible.c_str(), nom, paquet.corps.data(),
                           static_cast<int64_t>(paquet.corps.size())) != 1)
      return 0;
    // The kept package keeps its signature: a synchronisation from this folder checks it.
    ecrire_signature(cible + "/MAJ_" + nom + ".tar.gz.sig", signature.corps);
  }
}

}  // namespace

int32_t MAJ_NomPaquet(int32_t premier, const char* dossier, char* nom, std::size_t taille) {
  std::string produit = MiseAJour_Produit();
  FiltrerChampMajuscule(produit.data(), produit.size());
  // A product name that starts with one of these words is cut down to it, so variants of a product
  // share the same packages.
  for (const char* mot : {"THELVANE", "MELTARO", "CORDEX"})
    if (produit.rfind(mot, 0) == 0) produit = mot;
  char version[16] = {};
  VersionApplication(nullptr, version);
  // Dots are replaced in the whole base: product CORDEX with version 4.12 gives "CORDEX_4_12-",
  // then the number.
  std::string base = produit + "_" + version;
  for (char& c : base)
    if (c == '.') c = '_';
  base += "-";
  int32_t n = premier;
  std::string complet;
  for (;; ++n) {
    complet = base + std::to_string(n);
    const std::string marque = std::string(dossier) + "/MAJ_" + complet + ".log";
    if (::access(marque.c_str(), F_OK) != 0) break;
  }
  // A short buffer gets a cut name, still terminated: size 8 keeps 7 characters. Size 0 writes
  // nothing, and the number is answered in all cases.
  if (taille > 0) {
    const std::size_t k = complet.size() < taille - 1 ? complet.size() : taille - 1;
    std::memcpy(nom, complet.data(), k);
    nom[k] = '\0';
  }
  return n;
}

// Checks no signature: depuis_dossier and depuis_serveur do so before calling. The copy is written
// before unpacking, so it is there even when the archive is then refused.
int32_t MAJ_ExtrairePaquet(const char* dossier, const char* nom, const void* octets,
                           int64_t longueur) {
  const std::string base = std::string("MAJ_") + nom;
  const std::string garde = std::string(dossier) + "/" + base + ".tar.gz";
  FILE* f = std::fopen(garde.c_str(), "wb");
  if (f != nullptr) {
    std::fwrite(octets, 1, static_cast<std::size_t>(longueur), f);
    std::fclose(f);
  }
  return ArchiveTgz_Extraire(dossier, base.c_str(), octets, longueur) == 1 ? 1 : 0;
}

int32_t MAJ_TelechargerPaquets(int64_t fenetre, int32_t mode) {
  const char* profil = Chemin_ProfilPrincipal();
  const char* parametres = Ini_SectionParametres();
  const std::string reference = sans_barre_finale(
      Ini_LireCle(Ini_SectionRepertoires(), "Mises_a_jour_ref", "", profil, 1024));
  Serveur s;
  s.hote = Ini_LireCle(parametres, "MAJ_Host", "", profil, 64);
  s.port = static_cast<int>(GetPrivateProfileInt(parametres, "MAJ_Port", 80, profil));
  s.ressource = sans_barre_finale(Ini_LireCle(parametres, "MAJ_Ressource", "", profil, 128));
  if ((mode == 0 && s.hote.empty()) || (mode == 1 && reference.empty())) return 0;
  char maj[1024];
  Chemin_RepertoireTravail("Mises_a_jour", maj, sizeof maj);
  if (mode == 1) return depuis_dossier(fenetre, reference, maj);
  // MAJ_Host may name an existing folder instead of a server: "/srv/maj/" with resource "v4" reads
  // from "/srv/maj/v4". This is settled before the credentials and roots are read, as a folder
  // needs neither.
  if (dossier_existe(s.hote)) {
    const std::string source =
        sans_barre_finale(s.ressource.empty() ? s.hote : sans_barre_finale(s.hote) + "/" + s.ressource);
    return depuis_dossier(fenetre, source, maj);
  }
  const std::string login = Ini_LireCle(parametres, "MAJ_Login", "", profil, 64);
  const std::string mot = Ini_LireCle(parametres, "MAJ_Password", "", profil, 32);
  s.autorisation = Autorisation_Basic(login, mot);
  QelcomClient_DefinirRacines(QelcomClient_FichierRacines(
      Ini_LireCle(parametres, "MAJ_Rootcert", kRootcertParDefaut, profil, 64)));
  // Server packages go to the reference folder when one is set, otherwise to the working folder.
  // The numbering follows the markers of whichever is used.
  return depuis_serveur(fenetre, s, reference.empty() ? std::string(maj) : reference);
}
