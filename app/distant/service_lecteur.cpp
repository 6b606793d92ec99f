/*
 * Answers the requests of a remote peer that wants this workstation's card readers and profile
 * files. A handler found through Servir_Fonction decodes the record into Arguments, calls the card
 * system or the profile functions, writes a trace and sends one answer through envoyer. Reader
 * names, the reader search and the rules on profile keys come from a shared table of services,
 * which must be installed first: its defaults refuse writes and treat keys as secret. Card-holder
 * codes are masked in the trace and wiped after the call; output zones live until their answer has
 * been sent.
 */
#include "service_lecteur.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "appels_kob.h"
#include "chargement.h"
#include "chargement_frameworks.h"
#include "chemins.h"
#include "code_porteur.h"
#include "conversions_carte.h"
#include "coquille.h"
#include "cp1252.h"
#include "fenetres_texte.h"
#include "profils.h"
#include "protocole_apikw.h"
#include "service_commun.h"
#include "services_installables.h"
#include "sockets_tcp.h"

using namespace thelvane::cp1252;
using namespace servir;

namespace {

// The limits from here to kSerie are passed to Arguments::texte and exclude the terminating zero.
// Four characters also fit the 8-byte buffer of code_saisi with room for that zero.
constexpr std::size_t kCode = 4;
constexpr std::size_t kDateDroits = 8;
constexpr std::size_t kNumFact = 9;
// Tied to the 13-byte date buffers of the two reader-date handlers: 12 characters and a zero.
// Raising it alone would overrun the copy in Servir_MajDateLecteur.
constexpr std::size_t kDateLecteur = 12;
constexpr std::size_t kSerie = 31;
// Size of the whole buffer, zero included, so a resource name has at most 63 characters.
constexpr uint32_t kRessource = 64;
constexpr int32_t kCodeAuPremierPlan = 13;
constexpr int32_t kCodeMasquee = 1;
// The result of a profile write that wrote nothing.
constexpr uint16_t kEcritureRefusee = 1;

// Leaves an empty name, so that callers still get a terminated string; a size of 0 means there is
// no byte to write.
void ressource_absente(char* nom, uint32_t taille, const char* service) {
  Service_NonDisponible(service);
  if (taille != 0) nom[0] = '\0';
}
void ps_absent(char* nom, uint32_t taille) {
  ressource_absente(nom, taille, "LecteurServi.lire_ressource_ps");
}
void lecteur_absent(char* nom, uint32_t taille) {
  ressource_absente(nom, taille, "LecteurServi.lire_ressource_lecteur");
}
void detection_absente() { Service_NonDisponible("LecteurServi.detecter_lecteur_orbile"); }
// Without the servers' rule nothing a peer sends is written.
bool ecriture_absente(const std::string&, const std::string&, const std::string&,
                      const std::string&) {
  Service_NonDisponible("LecteurServi.ecriture_admise");
  return false;
}

// Without the servers' rule every key is a secret: nothing is read out.
bool secret_sans_regle(const std::string&) {
  Service_NonDisponible("LecteurServi.cle_secrete");
  return true;
}

// Built on first use with the refusing defaults, so none of its pointers is null even before
// anything is installed. Callers get a reference to the one table, and Servir_DefinirServices
// changes it in place.
ServicesLecteurServi& services() {
  static ServicesLecteurServi s{ps_absent, lecteur_absent, detection_absente, ecriture_absente,
                                secret_sans_regle};
  return s;
}

}  // namespace

// The installed service fills the buffer. It starts zeroed and its last byte is forced to zero, so
// the conversion to a string stops within the 64 bytes even if the service filled them all.
std::string Servir_RessourcePS() {
  char nom[kRessource] = {};
  services().lire_ressource_ps(nom, sizeof nom);
  nom[kRessource - 1] = '\0';
  return nom;
}
std::string Servir_RessourceLecteur() {
  char nom[kRessource] = {};
  services().lire_ressource_lecteur(nom, sizeof nom);
  nom[kRessource - 1] = '\0';
  return nom;
}

namespace {

std::string ressource_ps() { return Servir_RessourcePS(); }
std::string ressource_lecteur() { return Servir_RessourceLecteur(); }

// Two characters make a terminated string of c. When c is zero the string is empty and only the
// label shows.
void tracer_caractere(const char* etiquette, char c) {
  const char t[2] = {c, '\0'};
  tracer(etiquette);
  tracer(t);
}

// The request's arguments.
struct Arguments {
  RecordApiKW r;
  // After a failed read the record is replaced by a fresh one, so that no half-read field is used.
  // The handler then carries on and the peer still gets an answer.
  explicit Arguments(const uint8_t* record, uint64_t longueur) {
    // A malformed record is served with empty arguments.
    if (!r.lire(record, longueur)) r = RecordApiKW();
  }
  std::string texte(int n, std::size_t max) const { return r.texte(2, n, max); }
  char caractere(int n) const { return r.caractere(2, n); }
  // A zone: the field's bytes (the size field says how many the caller meant; the bytes carried
  // bound it).
  std::vector<uint8_t> zone(int n_taille, int n_zone) const {
    // The smaller of the two sizes wins: 10 announced with 4 bytes carried gives 4, 2 announced
    // with 4 carried gives 2. A missing size counts as 0 and gives an empty zone, which the
    // handlers pass on as a null pointer.
    const uint64_t taille = r.nombre(2, n_taille).value_or(0);
    const auto c = r.champ(2, n_zone);
    if (!c || c->longueur == 0 || taille == 0) return {};
    return std::vector<uint8_t>(c->octets, c->octets + std::min(taille, c->longueur));
  }
};

// The code typed on this workstation when the received one begins with "D".
std::string code_saisi(std::string code) {
  // Other codes, the empty one included, are returned as received without any prompt.
  if (!code.empty() && code[0] == 'D') {
    char saisi[8] = {};
    // At most 4 of the 8 zeroed bytes are filled, so the text stays terminated. The dialog
    // receives the code as sent, and whatever the buffer holds afterwards replaces it.
    std::memcpy(saisi, code.data(), std::min<std::size_t>(code.size(), 4));
    // The application comes forward for the holder to type the code, then hides again.
    AfficherApplication(0, kCodeAuPremierPlan);
    SaisirCodePorteurCPS(0, saisi);
    AfficherApplication(0, kCodeMasquee);
    code = saisi;
    // The typed code must not stay on the stack once it has been copied; the caller wipes the
    // returned string.
    std::memset(saisi, 0, sizeof saisi);
  }
  return code;
}


// ------------------------------------------------------------------------------------------
// Remote profile access: the file a request names.

bool nom_simple(const std::string& nom) {
  // Accepts a bare name only. Separators of both kinds are refused, and so is ".." anywhere, which
  // also turns away a harmless "a..b"; "a.ini" passes.
  return !nom.empty() && nom != "." && nom != ".." && nom.find('/') == std::string::npos &&
         nom.find('\\') == std::string::npos && nom.find("..") == std::string::npos;
}

// The file in its directory once links are resolved (the file itself may not exist yet).
bool dans_dossier(const std::string& dossier, const std::string& chemin) {
  char reel_dossier[PATH_MAX];
  if (realpath(dossier.c_str(), reel_dossier) == nullptr) return false;
  char reel[PATH_MAX];
  if (realpath(chemin.c_str(), reel) == nullptr) {
    // Not there yet: its directory is the one named.
    return true;
  }
  // The added slash makes the comparison stop at a whole directory name: with "/a/b" as the
  // directory, "/a/bc/x" does not start with "/a/b/" and is refused.
  const std::string d = std::string(reel_dossier) + "/";
  return std::string(reel).starts_with(d);
}

// The path of the file; empty when refused.
std::string fichier_demande(const std::string& fichier, const std::string& repertoire,
                            bool lecture) {
  // The main profile can be named this way for reading only. A write with the same two names goes
  // through the ordinary checks below.
  if (lecture && repertoire == "Base" && fichier == "Thelvane.ini")
    return Chemin_ProfilPrincipal();
  if (!nom_simple(fichier)) return {};
  // An empty directory name selects the interface directory; any other must be a plain name and a
  // key with a value in the main profile.
  char dossier[1024] = {};
  if (!repertoire.empty()) {
    if (!nom_simple(repertoire)) return {};
    // Only a key that "Répertoires" really holds names a directory.
    if (Ini_LireCle(Ini_SectionRepertoires(), repertoire.c_str(), "", Chemin_ProfilPrincipal())
            .empty())
      return {};
    Chemin_RepertoireTravail(repertoire.c_str(), dossier, sizeof dossier);
  } else {
    Chemin_RepertoireInterface(dossier, sizeof dossier);
  }
  std::string d = dossier;
  if (d.empty() || d.find("???") != std::string::npos) return {};
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  const std::string chemin = d + "/" + fichier;
  return dans_dossier(d, chemin) ? chemin : std::string();
}

}  // namespace

// A null member leaves the current service in place, so a caller may replace just one. The table
// returned is the complete previous one, without nulls; passing it back restores it.
ServicesLecteurServi Servir_DefinirServices(const ServicesLecteurServi& s) {
  const ServicesLecteurServi avant = services();
  if (s.lire_ressource_ps != nullptr) services().lire_ressource_ps = s.lire_ressource_ps;
  if (s.lire_ressource_lecteur != nullptr)
    services().lire_ressource_lecteur = s.lire_ressource_lecteur;
  if (s.detecter_lecteur_orbile != nullptr)
    services().detecter_lecteur_orbile = s.detecter_lecteur_orbile;
  if (s.ecriture_admise != nullptr) services().ecriture_admise = s.ecriture_admise;
  if (s.cle_secrete != nullptr) services().cle_secrete = s.cle_secrete;
  return avant;
}

void Servir_LireConfig(const uint8_t*, uint64_t) {
  proteger([&] {
    // Declared inside the guarded body, the output zone is released when the body ends, after
    // repondre_zone has sent it, and also when an exception cuts the body short.
    Sortie s;
    const uint16_t statut = Appel_KOB_LireConfig(&s.zone, &s.taille);
    repondre_zone(kApiKWLireConfig, "Lire Config = %X  (taille=%u)", statut, s);
  });
}

void Servir_LireCartePS(const uint8_t* record, uint64_t longueur) {
  proteger([&] {
    const Arguments a(record, longueur);
    std::string code = a.texte(1, kCode);
    const std::string ps = ressource_ps();
    const std::string lecteur = ressource_lecteur();
    tracer_code();
    // Only here can the received code be swapped for one typed on this workstation. The copy is
    // wiped as soon as the card call returns, before the result is traced and sent.
    code = code_saisi(code);
    Sortie s;
    const uint16_t statut =
        Appel_KOB_LireCartePS(ps.c_str(), lecteur.c_str(), code.c_str(), &s.zone, &s.taille);
    effacer(code);
    repondre_zone(kApiKWLireCartePS, "Lire Carte PS = %X  (taille=%u)", statut, s);
  });
}

// Unlike the PS card reading, this passes the received code on as it is, without a prompt for one
// that begins with "D".
void Servir_LireDroitsOrbile(const uint8_t* record, uint64_t longueur) {
  proteger([&] {
    const Arguments a(record, longueur);
    std::string code = a.texte(1, kCode);
    const std::string date = a.texte(2, kDateDroits);
    const std::string ps = ressource_ps();
    std::string lecteur = ressource_lecteur();
    tracer_code();
    // Automatic search: when the patient-card reader holds no card, the readers are searched
    // for the one that does, which becomes the patient-card reader.
    if (Ini_LireOuiNon(Ini_SectionParametres(), "Mode_auto_Recherche", 1,
                       Chemin_ProfilPrincipal()) == 1 &&
        Handle_PELV() != nullptr) {
      using Presence_t = uint16_t (*)(const char*, void*, void*);
      // The presence check is looked up by name at run time. If the library does not export it,
      // the search is skipped and the configured reader is used.
      if (const auto presence = reinterpret_cast<Presence_t>(
              thelvane::plateforme::symbole(Handle_PELV(), "PELV_ControlePresenceCarteOrbile"))) {
        // The call needs these two buffers, but only its return value is used.
        uint8_t s1[64] = {};
        uint8_t s2[64] = {};
        if (presence(lecteur.c_str(), s1, s2) != 0) {
          services().detecter_lecteur_orbile();
          // The search returns nothing: its outcome is seen by reading the reader name again.
          // Without this line the rights would be read from the old reader.
          lecteur = ressource_lecteur();
        }
      }
    }
    Sortie s;
    const uint16_t statut = Appel_KOB_LireDroitsOrbile(ps.c_str(), lecteur.c_str(), code.c_str(),
                                                       date.c_str(), &s.zone, &s.taille);
    effacer(code);
    repondre_zone(kApiKWLireDroitsOrbile, "Lire Droits Carte ORBILE = %X  (taille=%u)", statut, s);
  });
}

void Servir_FormaterFactures(const uint8_t* record, uint64_t longueur) {
  proteger([&] {
    const Arguments a(record, longueur);
    const char nature = a.caractere(1);
    const char mode = a.caractere(2);
    const char flux = a.caractere(3);
    const std::vector<uint8_t> zone = a.zone(4, 5);
    tracer_caractere("\nFactureACreer : ", nature);
    tracer_caractere("\nModeSecur : ", mode);
    tracer_caractere("\nTypeFlux : ", flux);
    Sortie s;
    // An empty zone is passed as a null pointer with size 0, as in the other handlers that take a
    // zone.
    const uint16_t statut = Appel_KOB_FormaterFactures(
        nature, mode, flux, zone.empty() ? nullptr : zone.data(), zone.size(), &s.zone, &s.taille);
    // The formatted invoices travel whatever the result: warnings come with them.
    repondre_zone(kApiKWFormaterFactures, "Formater Factures = %X  (taille=%u)", statut, s, true);
  });
}

// Fields of the request, in order: code, situation, invoice number, size, zone. The code is used
// as received and wiped right after the call.
void Servir_SecuriserFacture(const uint8_t* record, uint64_t longueur) {
  proteger([&] {
    const Arguments a(record, longueur);
    std::string code = a.texte(1, kCode);
    const char situation = a.caractere(2);
    const std::string numero = a.texte(3, kNumFact);
    const std::vector<uint8_t> zone = a.zone(4, 5);
    const std::string ps = ressource_ps();
    const std::string lecteur = ressource_lecteur();
    tracer_code();
    tracer_caractere("\nNoLogSituation : ", situation);
    tracer("\nNumFact : ", numero);
    Sortie s;
    const uint16_t statut = Appel_KOB_SecuriserFacture(
        ps.c_str(), lecteur.c_str(), code.c_str(), situation, numero.c_str(),
        zone.empty() ? nullptr : zone.data(), zone.size(), &s.zone, &s.taille);
    effacer(code);
    repondre_zone(kApiKWSecuriserFacture, "Securiser Facture = %X  (taille=%u)", statut, s);
  });
}

namespace {
// Common path of the functions whose only arguments are a size in field 1 and a zone in field 2.
// `appel` makes the card-system call, puts its output in the Sortie and returns the status; the
// output travels with status 0 only. The input zone is a private, writable copy of the request's
// bytes.
template <typename Appel>
void zone_simple(const uint8_t* record, uint64_t longueur, int32_t fonction, const char* ligne,
                 Appel&& appel) {
  proteger([&] {
    const Arguments a(record, longueur);
    std::vector<uint8_t> zone = a.zone(1, 2);
    Sortie s;
    const uint16_t statut =
        appel(zone.empty() ? nullptr : zone.data(), static_cast<uint64_t>(zone.size()), &s);
    repondre_zone(fonction, ligne, statut, s);
  });
}
}  // namespace

void Servir_FormaterLot(const uint8_t* record, uint64_t longueur) {
  zone_simple(record, longueur, kApiKWFormaterLot, "Formater Lot = %X  (taille=%u)",
              [](uint8_t* z, uint64_t n, Sortie* s) {
                return Appel_KOB_FormaterLot(z, n, &s->zone, &s->taille);
              });
}

void Servir_FormaterFichier(const uint8_t* record, uint64_t longueur) {
  zone_simple(record, longueur, kApiKWFormaterFichier, "Formater Fichier = %X  (taille=%u)",
              [](uint8_t* z, uint64_t n, Sortie* s) {
                return Appel_KOB_FormaterFichier(z, n, &s->zone, &s->taille);
              });
}

void Servir_TraduireARL(const uint8_t* record, uint64_t longueur) {
  zone_simple(record, longueur, kApiKWTraduireARL, "Traduire ARL = %X  (taille=%u)",
              [](uint8_t* z, uint64_t n, Sortie* s) {
                return Appel_KOB_TraduireARL(z, n, &s->zone, &s->taille);
              });
}

void Servir_LireDateLecteur(const uint8_t*, uint64_t) {
  proteger([&] {
    const std::string lecteur = ressource_lecteur();
    // Twelve characters and a zero. The buffer starts empty and its last byte is set again after
    // the call, so the text is terminated whatever was written.
    char date[13] = {};
    const uint16_t statut = Appel_KOB_LireDateLecteur(lecteur.c_str(), date);
    date[12] = '\0';
    char ligne[64];
    std::snprintf(ligne, sizeof ligne, "Lire date lecteur = %X", statut);
    tracer("\n\n");
    tracer(ligne);
    // The date field is sent with a failed status too, and is then empty if the call wrote
    // nothing.
    const std::vector<ChampApiKW> g2{ChampApiKW::texte(date)};
    envoyer(ApiKW_Reponse(kApiKWLireDateLecteur, statut, &g2));
  });
}

void Servir_MajDateLecteur(const uint8_t* record, uint64_t longueur) {
  proteger([&] {
    const Arguments a(record, longueur);
    const std::string lecteur = ressource_lecteur();
    char date[13] = {};
    const std::string d = a.texte(1, kDateLecteur);
    // The copy has no check of its own: it relies on texte keeping to the kDateLecteur limit. A
    // shorter date stays terminated by the zeroed buffer.
    std::memcpy(date, d.data(), d.size());
    tracer("\nDate lecteur : ", d);
    const uint16_t statut = Appel_KOB_MajDateLecteur(lecteur.c_str(), date);
    char ligne[64];
    std::snprintf(ligne, sizeof ligne, "Mise à jour date lecteur = %X"_w1252.c_str(), statut);
    tracer("\n\n");
    tracer(ligne);
    envoyer(ApiKW_Reponse(kApiKWMajDateLecteur, statut, nullptr));
  });
}

void Servir_ChiffrerFacture(const uint8_t* record, uint64_t longueur) {
  zone_simple(record, longueur, kApiKWChiffrerFacture, "Chiffrer Facture = %X  (taille=%u)",
              [](uint8_t* z, uint64_t n, Sortie* s) {
                return Appel_KOB_ChiffrerFacture(z, n, &s->zone, &s->taille);
              });
}

void Servir_SignerFactureOrbile(const uint8_t* record, uint64_t longueur) {
  // Kept in a local because the lambda passes its characters by pointer; zone_simple calls the
  // lambda before returning, so the name outlives its use.
  const std::string lecteur = ressource_lecteur();
  zone_simple(record, longueur, kApiKWSignerFactureOrbile,
              "Signer facture Orbile = %X  (taille=%u)", [&](uint8_t* z, uint64_t n, Sortie* s) {
                return Appel_KOB_SignerFactureOrbile(lecteur.c_str(), z, n, &s->zone, &s->taille);
              });
}

void Servir_CalculerHashFactureAssure(const uint8_t* record, uint64_t longueur) {
  proteger([&] {
    const Arguments a(record, longueur);
    const std::string serie = a.texte(1, kSerie);
    // The serial number takes field 1, so size and zone move to fields 2 and 3.
    const std::vector<uint8_t> zone = a.zone(2, 3);
    tracer("\nNuméro de série : "_w1252.c_str(), serie);
    Sortie s;
    const uint16_t statut = Appel_KOB_CalculerHashFactureAssure(
        serie.c_str(), zone.empty() ? nullptr : zone.data(), zone.size(), &s.zone, &s.taille);
    repondre_zone(kApiKWCalculerHashFactureAssure, "Calculer Hash Facture = %X  (taille=%u)",
                  statut, s);
  });
}

void Servir_AjouterSignatureAssureFacture(const uint8_t* record, uint64_t longueur) {
  zone_simple(record, longueur, kApiKWAjouterSignatureAssureFacture,
              "Ajouter Signature Assuré = %X  (taille=%u)"_w1252.c_str(),
              [](uint8_t* z, uint64_t n, Sortie* s) {
                return Appel_KOB_AjouterSignatureAssureFacture(z, n, &s->zone, &s->taille);
              });
}

namespace {
// Functions 33 and 34: code, situation, size, zone; only 34 asks for a code beginning with "D".
template <typename Appel>
void signature_cps(const uint8_t* record, uint64_t longueur, int32_t fonction, const char* ligne,
                   bool saisie, Appel&& appel) {
  proteger([&] {
    const Arguments a(record, longueur);
    std::string code = a.texte(1, kCode);
    const char situation = a.caractere(2);
    const std::vector<uint8_t> zone = a.zone(3, 4);
    const std::string ps = ressource_ps();
    const std::string lecteur = ressource_lecteur();
    tracer_code();
    tracer_caractere("\nNoLogSituation : ", situation);
    // Must come before the call and replace `code` itself, so that the wipe below covers the code
    // really used.
    if (saisie) code = code_saisi(code);
    Sortie s;
    const uint16_t statut = appel(ps, lecteur, code, situation, zone, &s);
    effacer(code);
    repondre_zone(fonction, ligne, statut, s);
  });
}
}  // namespace

void Servir_SignerFactureCPS(const uint8_t* record, uint64_t longueur) {
  signature_cps(record, longueur, kApiKWSignerFactureCPS, "Signer Facture CPS = %X  (taille=%u)",
                false,
                [](const std::string& ps, const std::string& l, const std::string& code, char sit,
                   const std::vector<uint8_t>& z, Sortie* s) {
                  // Function 33 signs with the code as received; the `false` above turns the
                  // typing off.
                  return Appel_KOB_SignerFactureCPS(ps.c_str(), l.c_str(), code.c_str(), sit,
                                                    z.empty() ? nullptr : z.data(), z.size(),
                                                    &s->zone, &s->taille);
                });
}

void Servir_SignerLotCPS(const uint8_t* record, uint64_t longueur) {
  signature_cps(record, longueur, kApiKWSignerLotCPS, "Signer Lot CPS = %X  (taille=%u)", true,
                [](const std::string& ps, const std::string& l, const std::string& code, char sit,
                   const std::vector<uint8_t>& z, Sortie* s) {
                  return Appel_KOB_SignerLotCPS(ps.c_str(), l.c_str(), code.c_str(), sit,
                                                z.empty() ? nullptr : z.data(), z.size(),
                                                &s->zone, &s->taille);
                });
}

void Servir_GetPrivateProfileString(const uint8_t* record, uint64_t longueur) {
  proteger([&] {
    const Arguments a(record, longueur);
    const std::string section = a.texte(1, 31);
    const std::string cle = a.texte(2, 63);
    const std::string fichier = a.texte(3, 127);
    const std::string repertoire = a.texte(4, 31);
    // The caller's buffer size, bounded: a value is a profile line.
    const uint64_t taille = std::min<uint64_t>(a.r.nombre(2, 5).value_or(0), 65536);
    tracer("\nSection : ", section);
    tracer("\nEntry : ", cle);
    tracer("\nFilename : ", fichier);
    tracer("\nDirname : ", repertoire);
    tracer("\ncbReturnBuffer : ", ApiKW_Decimal(taille));
    const std::string chemin = fichier_demande(fichier, repertoire, true);
    tracer("\nszFilePath : ", chemin.empty() ? std::string("(refusé)"_w1252.c_str()) : chemin);
    // One byte more than the bounded size, all zero, so the value is terminated even when nothing
    // is read or the size is 0.
    std::vector<char> valeur(taille + 1, '\0');
    int32_t n = 0;
    // A secret is answered as a missing key, so its value is neither sent nor traced below.
    const bool secrete = services().cle_secrete(cle);
    // A refused path, a size of 0 or a secret key skips the read and leaves n at 0, so the peer
    // gets the same answer in all three cases.
    if (!chemin.empty() && taille != 0 && !secrete)
      n = GetPrivateProfileString(section.c_str(), cle.c_str(), "", valeur.data(),
                                  static_cast<uint32_t>(taille), chemin.c_str());
    if (n < 0) n = 0;
    char ligne[80];
    // The trace line is cut at 79 characters; the answer below carries the value in full.
    std::snprintf(ligne, sizeof ligne, "GetPrivateProfileString(%d) = %s", n, valeur.data());
    tracer("\n\n");
    tracer(ligne);
    const std::string nombre = ApiKW_Decimal(static_cast<uint64_t>(n));
    // The value travels with its zero: a value of 5 characters gives "5" and 6 bytes. With n at 0
    // both fields are empty, so an empty value and a missing key look the same to the peer.
    const std::vector<ChampApiKW> g2 =
        n != 0 ? std::vector<ChampApiKW>{ChampApiKW::texte(nombre),
                                         ChampApiKW(valeur.data(), static_cast<uint64_t>(n) + 1)}
               : std::vector<ChampApiKW>{ChampApiKW(), ChampApiKW()};
    // The status carries the length itself. With the size bounded to 65536, zero included, n is at
    // most 65535 and fits the 16 bits.
    envoyer(ApiKW_Reponse(kApiKWLireProfil, static_cast<uint16_t>(n), &g2));
  });
}

void Servir_WritePrivateProfileString(const uint8_t* record, uint64_t longueur) {
  proteger([&] {
    const Arguments a(record, longueur);
    const std::string section = a.texte(1, 31);
    const std::string cle = a.texte(2, 63);
    const std::string fichier = a.texte(3, 127);
    const std::string repertoire = a.texte(4, 31);
    const auto champ = a.r.champ(2, 5);
    // The value is a terminated text; a field without its zero is taken whole.
    const std::string valeur = champ ? a.r.texte(2, 5, champ->longueur) : std::string("null");
    tracer("\nSection : ", section);
    tracer("\nEntry : ", cle);
    tracer("\nFilename : ", fichier);
    tracer("\nDirname : ", repertoire);
    // The mask covers the trace only; the real value goes on to the rule and the write.
    tracer("\nValeur : ", services().cle_secrete(cle) ? std::string("****") : valeur);
    // With `lecture` false, the shortcut to the main profile is closed. A refused path comes back
    // empty and ends the test below before the rule is asked or anything is written.
    const std::string chemin = fichier_demande(fichier, repertoire, false);
    tracer("\nszFilePath : ", chemin.empty() ? std::string("(refusé)"_w1252.c_str()) : chemin);
    // One key and one value, and none of the settings that decide where the application reads,
    // writes and runs or who reaches its servers: the servers' own rule.
    const bool ecrite = !chemin.empty() && !section.empty() && !cle.empty() &&
                        services().ecriture_admise(section, cle, valeur, chemin) &&
                        WritePrivateProfileString(section.c_str(), cle.c_str(), valeur.c_str(),
                                                  chemin.c_str()) != 0;
    char ligne[64];
    std::snprintf(ligne, sizeof ligne, "WritePrivateProfileString(%zu)", valeur.size());
    tracer("\n\n");
    tracer(ligne);
    if (!ecrite) tracer("\nÉcriture refusée"_w1252.c_str());
    // The status is 0 after a write and kEcritureRefusee otherwise, so the peer cannot tell a
    // refusal from a failed write. There is no group 2.
    envoyer(ApiKW_Reponse(kApiKWEcrireProfil, ecrite ? 0 : kEcritureRefusee, nullptr));
  });
}

// Gives the handler without running it. An unknown number gives a null pointer, which the caller
// must test before calling. A new function needs its case here to be reachable this way.
ServiceApiKW Servir_Fonction(int32_t fonction) {
  switch (fonction) {
    case kApiKWLireConfig: return Servir_LireConfig;
    case kApiKWLireCartePS: return Servir_LireCartePS;
    case kApiKWLireDroitsOrbile: return Servir_LireDroitsOrbile;
    case kApiKWFormaterFactures: return Servir_FormaterFactures;
    case kApiKWSecuriserFacture: return Servir_SecuriserFacture;
    case kApiKWFormaterLot: return Servir_FormaterLot;
    case kApiKWFormaterFichier: return Servir_FormaterFichier;
    case kApiKWTraduireARL: return Servir_TraduireARL;
    case kApiKWLireDateLecteur: return Servir_LireDateLecteur;
    case kApiKWMajDateLecteur: return Servir_MajDateLecteur;
    case kApiKWLireProfil: return Servir_GetPrivateProfileString;
    case kApiKWEcrireProfil: return Servir_WritePrivateProfileString;
    case kApiKWChiffrerFacture: return Servir_ChiffrerFacture;
    case kApiKWSignerFactureOrbile: return Servir_SignerFactureOrbile;
    case kApiKWCalculerHashFactureAssure: return Servir_CalculerHashFactureAssure;
    case kApiKWAjouterSignatureAssureFacture: return Servir_AjouterSignatureAssureFacture;
    case kApiKWSignerFactureCPS: return Servir_SignerFactureCPS;
    case kApiKWSignerLotCPS: return Servir_SignerLotCPS;
    default: return nullptr;
  }
}
