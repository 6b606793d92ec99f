// Lot formation (command 67's services): selection of the invoices, the formatting and signing
// requests, the recording of the signed lot and the handling of the invoices that block it.
//
// Everything read from an invoice index or a zone is checked before use: keys are read into
// bounded buffers, zone fields through the groups data zone readers (absent or malformed gives
// nothing), invoice numbers are checked to name a file inside the invoice directory.
#include "formation_lots.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "appels_kob.h"
#include "cache_historique.h"
#include "chaines.h"
#include "chargement_frameworks.h"
#include "chemins.h"
#include "cles_numeros.h"
#include "code_porteur.h"
#include "code_porteur_garde.h"
#include "commande.h"
#include "commandes_lots.h"
#include "compteurs.h"
#include "coquille.h"
#include "dates_nombres.h"
#include "cp1252.h"
#include "dossier_application.h"
#include "dossiers.h"
#include "encodages.h"
#include "erreurs_kob.h"
#include "etats.h"
#include "fenetres_texte.h"
#include "fichier_atomique.h"
#include "fichiers_memoire.h"
#include "formation_b2.h"
#include "brouilleur.h"
#include "horloge_systeme.h"
#include "index_lots.h"
#include "jour_de_travail.h"
#include "journal.h"
#include "lecteurs_pcsc.h"
#include "organismes_destinataires.h"
#include "profils.h"
#include "relecture_cps.h"
#include "ressources.h"
#include "services_coquille.h"
#include "tables_tab.h"
#include "amc_determination.h"
#include "zone_groupes.h"

using namespace thelvane::cp1252;
namespace fse = thelvane::fse;

namespace {

constexpr const char* kModule = "Fse/lots";
constexpr int32_t kDrapeauErreur = 0x08;
constexpr int32_t kFenetreCache = 1;
constexpr std::size_t kTailleListe = kTailleListeLot;  // 9990 characters and the terminator
constexpr std::size_t kTailleRegroup = 76;             // a regroup key: 75 characters
constexpr uint32_t kTaillePraticien = 9;               // a billing number: 8 characters
constexpr std::size_t kRegroupFSE = 40;
constexpr std::size_t kRegroupDRE = 71;
constexpr int32_t kMaxFacturesLot = 999;
constexpr uint64_t kMargeSignature = 1024;
// Groups of an FSE lot; a DRE lot's are these plus 80.
constexpr int32_t kDecalageDRE = 80;
constexpr int32_t kGroupePS = 7, kGroupeLot = 8, kGroupeRegroup = 6, kGroupeFactures = 9,
                  kGroupeCentre = 15, kGroupeSequence = 16, kGroupeFormate = 11,
                  kGroupeDestination = 13, kGroupeCle = 10;

struct Etat {
  CycleFormationLots cycle;
  // The holder code of this cycle was handed to the keeper: it is forgotten at the cycle end.
  bool code_garde = false;
  // Invoice files of a name the program does not write, reported once in a cycle.
  std::set<std::string> noms_signales;
};
Etat& etat() {
  static Etat e;
  return e;
}

const char* profil() { return Chemin_ProfilPrincipal(); }

std::string parametre(const char* section, const char* cle, const char* defaut, uint32_t taille) {
  return Ini_LireCle(section, cle, defaut, profil(), taille);
}
// The practitioner an invoice, a lot or a re-read card is compared with: the billing number, the
// first 8 characters of [PS] `Identifiant`. The card read stores there the number followed by its
// key, while the invoices and the card carry the number alone: compared whole, no invoice of
// the practitioner whose card was read would ever go into a lot.
std::string praticien() { return parametre("PS", "Identifiant", "", kTaillePraticien); }
bool oui(const char* cle, bool defaut) {
  return Ini_LireOuiNon(Ini_SectionParametres(), cle, defaut ? 1 : 0, profil()) == 1;
}
std::string majuscule(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

void rapport(int64_t fenetre, std::string_view texte, std::string_view titre) {
  const std::string t(texte), ti(titre);
  KOB_Err_Message(fenetre, t.c_str(), ti.c_str(), kDrapeauErreur);
}
void signaler(int64_t fenetre, std::string_view journal_vu, std::string_view incident_vu,
              const std::string& nom, int ligne, bool date = false) {
  const std::string journal(journal_vu), incident(incident_vu);
  if (date)
    Journal_EcrireDate(fenetre, journal.c_str(), nom.c_str(), "");
  else
    Journal_Ecrire(fenetre, journal.c_str(), nom.c_str(), "");
  Incident_Rapporter(fenetre, incident.c_str(), nom.c_str(), kModule, ligne);
}

std::string champ(const uint8_t* zone, uint64_t longueur, int32_t g, int32_t o, int32_t n) {
  const uint8_t* d = nullptr;
  uint64_t t = 0;
  if (zone == nullptr || KOB_Find_field(g, o, n, zone, longueur, &d, &t) == 0) return {};
  return std::string(reinterpret_cast<const char*>(d), t);
}
bool groupe_present(int32_t g, const uint8_t* zone, uint64_t longueur) {
  return zone != nullptr && KOB_Struct_exists(g, 1, zone, longueur) == 1;
}

int32_t situation_courante() {
  return static_cast<int32_t>(GetPrivateProfileInt("PS", "Situation", 1, profil()));
}
std::string champ_situation(int32_t situation, int32_t n) {
  return champ(ZonePS.donnees, ZonePS.utilise, 2, situation, n);
}
bool centre_sante(int32_t situation) {
  return EstSituationCentreSante(situation, ZonePS.donnees, ZonePS.utilise) != 0;
}

// A key of CS.par (application folder): section "Centre", then the section named after
// `Numéro` of "PS", which wins; in each the accented name first.
std::string cle_centre(const char* accentuee, const char* simple) {
  const std::string cs = std::string(Chemin_DossierApplication()) + "CS.par";
  const std::string numero = parametre("PS", "Numéro"_w1252.c_str(), "", 64);
  std::string v;
  for (const std::string& section : {std::string("Centre"), numero}) {
    if (section.empty()) continue;
    std::string lu = Ini_LireCle(section.c_str(), accentuee, "", cs.c_str(), 256);
    if (lu.empty()) lu = Ini_LireCle(section.c_str(), simple, "", cs.c_str(), 256);
    if (!lu.empty()) v = lu;
  }
  return v;
}

// The lot date: Date_du_jour (else today) with the time 0000.
std::string date_reference() {
  return thelvane::runtime::jour_de_travail(
             thelvane::runtime::DateDuJourIllisible::aujourdhui) + "0000";
}

std::string section_index(std::string_view chemin_facture) {
  const std::size_t point = chemin_facture.rfind('.');
  return std::string(chemin_facture.substr(0, point)) + ".hif";
}

bool chiffres(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}
bool date_reelle(std::string_view d) {
  return d.size() >= 8 && chiffres(d.substr(0, 8)) &&
         DateNumeriqueValide(std::stoull(std::string(d.substr(0, 8)))) == 1;
}

// The sequence position code by position, the COM type "X" first.
uint16_t code_sequence(int32_t position) {
  static constexpr uint16_t kX[] = {1, 0, 2, 3};
  static constexpr uint16_t kAutre[] = {5, 4, 6, 7};
  const std::string type = majuscule(parametre("COM", "Type", "R", 8));
  const int32_t p = std::clamp(position, 0, 3);
  return type.rfind('X', 0) == 0 ? kX[p] : kAutre[p];
}

void oublier_code_cycle() {
  if (!etat().code_garde) return;
  CodePorteur_Memoriser(nullptr);
  etat().code_garde = false;
}

// Groups written into a zone of fixed capacity: each edit adds its change to the used length.
struct EcritureZone {
  uint8_t* donnees = nullptr;
  uint64_t capacite = 0;
  uint64_t utilise = 0;
  void poser(int32_t g, int32_t n, std::string_view valeur) {
    utilise += static_cast<uint64_t>(
        KOB_Replace_field(g, 1, n, donnees, capacite, utilise, valeur.data(), valeur.size()));
  }
  void groupe(int32_t g, int32_t champs) {
    utilise += KOB_Init_struct(g, champs, donnees + utilise, capacite - utilise);
  }
};

// A zone from the framework's allocator, released unless handed out.
struct ZoneAllouee : EcritureZone {
  ZoneAllouee() = default;
  ZoneAllouee(const ZoneAllouee&) = delete;
  ZoneAllouee& operator=(const ZoneAllouee&) = delete;
  ~ZoneAllouee() {
    if (donnees != nullptr) Appel_KOB_LibererZoneMem(donnees);
  }
  bool allouer(uint64_t taille) {
    void* z = nullptr;
    if (Appel_KOB_AllouerZoneMem(&z, taille) != 0 || z == nullptr) return false;
    donnees = static_cast<uint8_t*>(z);
    capacite = taille;
    return true;
  }
  uint8_t* ceder() {
    uint8_t* d = donnees;
    donnees = nullptr;
    return d;
  }
};

// ----------------------------------------------------------------------------------------------
// Neutralisation of the invoices that block the lots.

std::string texte_question(const char* numero, const char* raison) {
  std::string t{"Erreur récurrente"_w1252};
  t += " :\n>> La facture ";
  t += numero;
  t += " est détectée comme erronée et bloque le processus de télétransmission."_w1252;
  if (raison != nullptr) {
    t += "\n>> ";
    t += raison;
  }
  t += "\n\nVoulez-vous définitivement neutraliser cette facture ?";
  return t;
}

// The question, after the setting; true when the user answered "Oui".
bool neutralisation_acceptee(int64_t fenetre, const char* numero, const char* raison) {
  if (!oui("Eliminer_blocages", true)) {
    if (Export_Actif("Export_FSE"))
      Export_AjouterLigne("FSE.par", numero, 'X', "Erreur récurrente"_w1252.c_str());
    return false;
  }
  const std::string texte = texte_question(numero, raison);
  const std::string titre = "Erreur en formatage de lots";
  namespace c = thelvane::coquille;
  return BoiteMessage(fenetre, texte.c_str(), titre.c_str(), c::kBoiteQuestion | c::kBoiteOuiNon) ==
         c::kReponseOui;
}

// Moves each existing part of the invoice (".fse", ".dre") to the form `forme` gives.
template <typename Forme>
void deplacer_parties(const std::string& dossier, const char* numero, Forme forme,
                      std::vector<std::string>* deplacees = nullptr) {
  for (const char* ext : {".fse", ".dre"}) {
    const std::string source = fse::nom_facture(numero, ext);
    if (source.empty()) continue;
    if (fse::renommer_etat(dossier, source, fse::nom_facture(numero, forme(ext))) &&
        deplacees != nullptr)
      deplacees->push_back(ext);
  }
}

// Sets a blocking invoice part aside in its '_' form with its error text (not validated, no
// folder); journaled and reported.
void mettre_de_cote(int64_t fenetre, const std::string& dossier, const std::string& chemin,
                    const std::string& numero, bool dre, const char* erreur,
                    std::string_view journal, std::string_view incident, int ligne) {
  const std::string ext = dre ? ".dre" : ".fse";
  fse::renommer_etat(dossier, fse::nom_facture(numero, chemin.substr(chemin.size() - 4)),
                     fse::nom_facture(numero, fse::extension_en_cours(ext)));
  const std::string index = section_index(chemin);
  Ini_EcrireClesSynchronise(index.c_str(), {{numero.c_str(), dre ? "ErreurDRE" : "ErreurFSE", erreur}});
  Cache_MettreAJourEntree(dossier.c_str(), index.c_str(), numero.c_str());
  signaler(fenetre, journal, incident, numero, ligne);
}

// ----------------------------------------------------------------------------------------------
// Selection.

// The settings the selection applies to every invoice, read once per run: the profile engine
// keeps one file at a time, so a setting read between two keys of an invoice index would have
// the index read again from the disk for each of them.
struct Reglages {
  bool validation = false;            // Validation: an invoice not validated is set aside
  bool verification_dossier = false;  // Verification_Dossier_Lots: an invoice without case file too
  bool verif_sha256 = true;           // Verif_SHA256: each part checked against its digest
  std::string praticien;              // the billing number the invoices must carry, when set
};
Reglages lire_reglages() {
  Reglages r;
  r.validation = oui("Validation", false);
  r.verification_dossier = oui("Verification_Dossier_Lots", false);
  r.verif_sha256 = oui("Verif_SHA256", true);
  r.praticien = praticien();
  return r;
}

struct Selection {
  std::string lot;        // the lot number, once an invoice opened it
  bool dre = false;
  std::string cle;        // the padded regroup key of the lot
  std::string type;       // the lot type: the first invoice's Type
  std::string liste;
  int32_t pris = 0, ecartes = 0;
};

std::string lire(const std::string& index, const std::string& section, const char* cle,
                 uint32_t taille = 256) {
  return fse::lire_cle_index(section, cle, index, taille);
}

// The invoice's plain bytes; nothing when the file cannot be loaded.
std::optional<std::string> charger_facture(const std::string& chemin) {
  const int32_t slot = MemFichier_ChargerConvertir(chemin.c_str());
  if (slot < 0) return std::nullopt;
  const int64_t taille = MemFichier_Taille(slot);
  std::string octets(taille > 0 ? static_cast<std::size_t>(taille) : 0, '\0');
  MemFichier_Positionner(slot, 0);
  const bool lu = octets.empty() || MemFichier_Lire(slot, octets.data(), taille) == taille;
  MemFichier_Fermer(slot);
  if (!lu) return std::nullopt;
  return octets;
}

uint64_t cycle_debut() {
  const CycleFormationLots& c = etat().cycle;
  return static_cast<uint64_t>(c.date_debut) * 1000000ULL + c.heure_debut;
}

// The lot's head, group 6 and the lot type, from the invoice that opens the lot.
void ouvrir_lot(Selection& s, ZoneAllouee& z, const std::string& numero, std::string cle_brute,
                const std::string& type_facture, const std::string& date, int64_t fenetre) {
  char lot[4] = {};
  z.utilise = Lot_PreparerEntete(situation_courante(), date.c_str(), s.dre, z.donnees, z.capacite,
                                 z.utilise, lot);
  s.lot = lot;
  const int32_t d = s.dre ? kDecalageDRE : 0;
  const std::size_t largeur = s.dre ? kRegroupDRE : kRegroupFSE;
  s.cle = cle_brute;
  s.cle.resize(std::max(largeur, s.cle.size()), ' ');
  std::string coupee = cle_brute.substr(0, cle_brute.rfind('/') == std::string::npos
                                               ? cle_brute.size()
                                               : cle_brute.rfind('/'));
  if (coupee.size() >= 20) {
    if ((TypeOCT() & 0x4) != 0) {
      coupee[19] = 'U';
    } else if (!s.dre && oui("Verif_FSE", true) && coupee[19] != 'U') {
      signaler(fenetre, ">>> Facture présentant une anomalie de devise"_w1252,
               "Facture présentant une anomalie de devise"_w1252, numero, __LINE__);
      coupee[19] = 'U';
    }
  }
  z.poser(kGroupeRegroup + d, 1, coupee);
  s.type = type_facture.substr(0, 7);
  if (parametre("PS", "Identifiant", "", 64).empty()) {
    z.poser(kGroupeLot + d, 2, cle_brute.substr(0, 8));
    z.poser(kGroupeLot + d, 3, cle_brute.size() > 8 ? cle_brute.substr(8, 1) : std::string());
    const std::string type_emetteur = champ(z.donnees, z.utilise, kGroupeLot + d, 1, 6);
    std::string emetteur = type_emetteur == "TP"
                               ? cle_brute.substr(0, 9)
                               : parametre("PS", "Numéro_émetteur"_w1252.c_str(), "", 64);
    if (emetteur.size() < 14) emetteur.insert(0, 14 - emetteur.size(), '0');
    z.poser(kGroupeLot + d, 7, emetteur);
  }
}

enum class Suite { continuer, arreter, erreur };

// One listed file through the selection; `passe` set when it is left for another lot.
Suite examiner(int64_t fenetre, const std::string& dossier, const std::string& chemin,
               const std::string& reference, const Reglages& reglages, Selection& s,
               ZoneAllouee& z, int32_t maximum, bool& passe) {
  passe = false;
  const std::string ext = chemin.size() >= 3 ? chemin.substr(chemin.size() - 3) : "";
  const bool dre = ext == "dre" || ext == "DRE";
  if (!dre && ext != "fse" && ext != "FSE") {
    ++s.ecartes;
    return Suite::continuer;
  }
  const std::string nom = chemin.substr(chemin.rfind('/') + 1);
  if (nom.size() < 8 || nom.compare(0, 4, "File") != 0) {
    passe = true;
    return Suite::continuer;
  }
  // An invoice file is "File" and the nine digits of its number, as the program writes it: any
  // other name (a copy laid by hand, "File9+9.fse") would put the lot list's separators or a
  // path into the lot, whose list then names invoices that are not those signed. Such a file is
  // left where it is, reported once in a cycle.
  const std::string numero = nom.substr(4, nom.size() - 8);
  if (numero.size() != 9 || !chiffres(numero)) {
    if (etat().noms_signales.insert(nom).second)
      signaler(fenetre, ">>> fichier .fse ou .dre au nom incorrect",
               "fichier .fse ou .dre au nom incorrect", nom, __LINE__);
    ++s.ecartes;
    return Suite::continuer;
  }
  const std::optional<std::string> octets = charger_facture(chemin);
  if (!octets) {
    passe = true;
    return Suite::continuer;
  }
  const std::string index = section_index(chemin);
  const char* partie = dre ? "DRE" : "FSE";

  // Step: created after the cycle began: left for the next cycle.
  const std::string datetime = lire(index, numero, "Datetime", 32);
  if (chiffres(datetime)) {
    std::string d = datetime.substr(0, 14);
    d.resize(14, '0');
    if (std::stoull(d) > cycle_debut()) {
      ++s.ecartes;
      return Suite::continuer;
    }
  }
  const std::string type = lire(index, numero, "Type", 32);
  if (type == "TLA" || type == "DESYNCHRO" || type == "OSKA") {
    ++s.ecartes;
    return Suite::continuer;
  }
  if (reglages.validation && lire(index, numero, "Validation", 8) == "N") {
    mettre_de_cote(fenetre, dossier, chemin, numero, dre, "Facture non validée"_w1252.c_str(),
                   ">>> facture non validée"_w1252, "facture non validée"_w1252, __LINE__);
    ++s.ecartes;
    return Suite::continuer;
  }
  if (reglages.verification_dossier && lire(index, numero, "Dossier", 64).empty()) {
    mettre_de_cote(fenetre, dossier, chemin, numero, dre, "Dossier inconnu",
                   ">>> facture sans dossier", "facture sans dossier", __LINE__);
    ++s.ecartes;
    return Suite::continuer;
  }
  if (FichierExiste(index.c_str()) == 0) {
    fse::renommer_etat(dossier, nom, fse::nom_facture(numero, fse::extension_en_cours("." + ext)));
    signaler(fenetre, ">>> fichier .fse ou .dre parasite causant erreur de formatage",
             "fichier .fse ou .dre parasite causant erreur de formatage", numero, __LINE__);
    ++s.ecartes;
    return Suite::continuer;
  }

  // The invoice date against the lot date.
  const std::string date = lire(index, numero, "Date", 16);
  if (date.empty())
    signaler(fenetre, ">>> erreur len date FSE/DRE", "erreur len date FSE/DRE", numero, __LINE__,
             true);
  else if (!chiffres(date))
    signaler(fenetre, ">>> erreur num date FSE/DRE", "erreur num date FSE/DRE", numero, __LINE__,
             true);
  else if (!date_reelle(date))
    signaler(fenetre, ">>> erreur val date FSE/DRE", "erreur val date FSE/DRE", numero, __LINE__,
             true);
  std::string date12 = date.substr(0, 12);
  date12.resize(12, '0');
  if (!date.empty() && (!chiffres(date) || date12 > reference)) {
    char texte[160];
    std::snprintf(texte, sizeof texte,
                  "Dates de la FSE ou DRE %s et du lot en cours incohérentes"_w1252.c_str(),
                  numero.c_str());
    rapport(fenetre, texte, "Erreur utilisateur");
    if (ModeDebugTest() == 0) {
      signaler(fenetre, ">>> erreur date FSE/DRE / lot en cours",
               "erreur date FSE/DRE / lot en cours", numero, __LINE__, true);
      const std::string raison{
          "Cette facture peut être neutralisée mais demandera à être rééditée par ailleurs."_w1252};
      Facture_ProposerNeutralisation(fenetre, numero.c_str(), index.c_str(), raison.c_str());
      return Suite::erreur;
    }
  }

  const std::string cle_dans = std::string("Dans") + partie;
  const bool dans = !lire(index, numero, cle_dans.c_str(), 16).empty();
  if (dans) {
    const std::string forme = dossier + "/" +
                              fse::nom_facture(numero, fse::extension_en_cours("." + ext));
    if (Fichiers_Identiques(chemin.c_str(), forme.c_str()) == 1) {
      ::unlink(chemin.c_str());
      const std::string t =
          std::string("fichier .") + (dre ? "dre" : "fse") + " parasite causant erreur de formatage";
      signaler(fenetre, ">>> " + t, t, numero, __LINE__);
      ++s.ecartes;
      return Suite::continuer;
    }
  }
  const std::string& identifiant = reglages.praticien;
  if (!identifiant.empty() && lire(index, numero, "NumPS", 64) != identifiant) {
    ++s.ecartes;
    return Suite::continuer;
  }
  const std::string cle_regroup = std::string("Regroup") + partie;
  const std::string regroup = lire(index, numero, cle_regroup.c_str(), kTailleRegroup);
  if (regroup.empty()) {
    passe = true;
    return Suite::continuer;
  }
  std::string cle = regroup;
  cle.resize(std::max(dre ? kRegroupDRE : kRegroupFSE, cle.size()), ' ');
  const bool incident = !lire(index, numero, "Incident", 16).empty();
  if (s.pris > 0) {
    if (cle != s.cle || octets->size() + z.utilise > kCapaciteRequeteLot) {
      passe = true;
      return Suite::continuer;
    }
    if (s.pris >= maximum) {
      passe = true;
      return Suite::arreter;
    }
    if (incident) {
      passe = true;
      return Suite::continuer;
    }
    // The lot's list of invoice numbers holds 9,990 characters: an invoice whose number would
    // not fit ends the lot before it, so that every invoice whose bytes are signed in the lot is
    // also named in its list (and moved, marked, never sent twice); it opens the next lot.
    if (s.liste.size() + 1 + numero.size() >= kTailleListe) {
      passe = true;
      return Suite::arreter;
    }
  } else {
    s.dre = dre;
    ouvrir_lot(s, z, numero, regroup, type, reference, fenetre);
  }
  if (dans) {
    char texte[96];
    std::snprintf(texte, sizeof texte, "%s %s déjà en lot"_w1252.c_str(), partie, numero.c_str());
    rapport(fenetre, texte, "Erreur interne");
    Facture_ProposerNeutralisationEnLot(fenetre, numero.c_str(), index.c_str());
    return Suite::erreur;
  }
  const std::string cle_sha = std::string("SHA256") + partie;
  const std::string sha = lire(index, numero, cle_sha.c_str(), 80);
  if (reglages.verif_sha256 && !sha.empty() &&
      sha != SHA256_Hexa(octets->data(), octets->size())) {
    char texte[96];
    std::snprintf(texte, sizeof texte, "%s %s incohérente ou corrompue"_w1252.c_str(), partie,
                  numero.c_str());
    rapport(fenetre, texte, "Erreur interne");
    Facture_ProposerNeutralisationEnLot(fenetre, numero.c_str(), index.c_str());
    return Suite::erreur;
  }
  const int32_t g = kGroupeFactures + (s.dre ? kDecalageDRE : 0);
  const int64_t ajout = octets->empty()
                            ? 0
                            : KOB_Extend_field(g, 1, 1, z.donnees, z.capacite, z.utilise, 0,
                                               octets->data(), octets->size());
  if (!octets->empty() && ajout == 0) {
    passe = true;
    return Suite::continuer;
  }
  z.utilise += static_cast<uint64_t>(ajout);
  if (s.pris > 0) s.liste += '+';
  s.liste += numero;
  ++s.pris;
  // An invoice marked with an incident only ever travels alone.
  return incident ? Suite::arreter : Suite::continuer;
}

// The files to look at: "*.fse" first, then "*.dre" in the rest of the listing.
std::vector<std::string> lister(const std::string& dossier) {
  const int32_t taille = std::max<int32_t>(
      1, static_cast<int32_t>(GetPrivateProfileInt(Ini_SectionParametres(), "Formatage_lots_taille",
                                                    4096, profil())));
  // Left uninitialised: only the rows the listing fills are touched (4 MB at the default size).
  const std::unique_ptr<char[]> tampon(new char[static_cast<std::size_t>(taille) * kTailleLigneListe]);
  auto* lignes = reinterpret_cast<char (*)[kTailleLigneListe]>(tampon.get());
  std::vector<std::string> noms;
  int32_t reste = taille;
  for (const char* motif : {"*.fse", "*.dre"}) {
    if (reste <= 0) break;
    const uint16_t n = ListerRepertoire(lignes, dossier.c_str(), reste, motif);
    const int32_t pris = std::min<int32_t>(n, reste);
    std::vector<std::string> partie;
    for (int32_t i = 0; i < pris; ++i) partie.emplace_back(lignes[static_cast<std::size_t>(i)]);
    std::sort(partie.begin(), partie.end());
    noms.insert(noms.end(), partie.begin(), partie.end());
    reste -= pris;
  }
  return noms;
}

// Checks before any invoice is read, in a health centre.
bool centre_parametre(int64_t fenetre) {
  if (!centre_sante(situation_courante())) return true;
  if (cle_centre("Catégorie"_w1252.c_str(), "Categorie").empty()) {
    rapport(fenetre, "Paramétrage du Centre de Santé incomplet (Catégorie)"_w1252,
            "Erreur utilisateur");
    return false;
  }
  if (GetPrivateProfileInt("PS", "Code_convention", 9, profil()) == 9 ||
      GetPrivateProfileInt("PS", "Code_spécialité"_w1252.c_str(), 99, profil()) == 99) {
    rapport(fenetre, "PS en Centre de Santé non paramétré"_w1252, "Formatage des lots interrompu");
    return false;
  }
  return true;
}

// A lot number the counter proposes that an earlier lot still holds.
bool lot_libre(int64_t fenetre, const std::string& lots, const std::string& lot) {
  const std::string titre = "Erreur utilisateur en formatage de FSE/DRE";
  if (FichierExiste(fse::chemin_dans(lots, fse::nom_lot(lot, ".lot")).c_str()) == 1) {
    rapport(fenetre, "Lot " + lot + std::string{" existant et non encore formaté"_w1252}, titre);
    return false;
  }
  const std::string index = fse::chemin_dans(lots, fse::nom_lot(lot, ".hil"));
  if (FichierExiste(index.c_str()) == 1) {
    const std::string envoi = lire(index, lot, "Envoi", 32);
    const std::string erreur = lire(index, lot, "Erreur", 32);
    if (envoi.empty() && !lire(index, lot, "Regroup", 80).empty()) {
      rapport(fenetre, "Lot " + lot + std::string{" existant et n'ayant pas encore été envoyé"_w1252},
              titre);
      return false;
    }
    if (!envoi.empty() && erreur.empty()) {
      rapport(fenetre, "Lot " + lot + std::string{" existant, envoyé mais n'ayant pas reçu d'ARL"_w1252},
              titre);
      return false;
    }
  }
  return true;
}

// The holder code of the first lot of a cycle: "L" with Code_au_lecteur, else asked; a code
// typed at the reader ("L…") is emptied. Handed to the keeper for the later runs.
void completer_code(int64_t fenetre, char* code) {
  if (code[0] == '\0' && oui("Code_au_lecteur", false)) std::strcpy(code, "L");
  if (code[0] == '\0') SaisirCodePorteurCPS(fenetre, code);
  if (code[0] == 'L' || code[0] == 'l') code[0] = '\0';
  CodePorteur_Memoriser(code);
  etat().code_garde = code[0] != '\0';
}

}  // namespace

// ----------------------------------------------------------------------------------------------

const CycleFormationLots& Lot_Cycle() { return etat().cycle; }

void Lot_ReinitialiserCycle() {
  etat().cycle.position = 0;
  etat().cycle.en_cours = 0;
  oublier_code_cycle();
}

void Lot_MemoriserDebutCycle() {
  const timeval t = thelvane::plateforme::maintenant();
  const time_t s = t.tv_sec;
  tm local{};
  localtime_r(&s, &local);
  etat().cycle.date_debut = static_cast<uint32_t>((local.tm_year + 1900) * 10000 +
                                                  (local.tm_mon + 1) * 100 + local.tm_mday);
  etat().cycle.heure_debut =
      static_cast<uint32_t>(local.tm_hour * 10000 + local.tm_min * 100 + local.tm_sec);
}

uint64_t Lot_PreparerEntete(int32_t situation, const char* date_lot, bool dre, uint8_t* zone,
                            uint64_t capacite, uint64_t longueur, char* lot) {
  EcritureZone z{zone, capacite, longueur};
  const int32_t d = dre ? kDecalageDRE : 0;
  const bool centre = centre_sante(situation);
  z.groupe(kGroupePS + d, 2);
  z.groupe(kGroupeLot + d, 10);
  z.groupe(kGroupeRegroup + d, 1);
  z.groupe(kGroupeFactures + d, 1);
  if (centre) z.groupe(kGroupeCentre + d, 3);

  std::string agrement = parametre("KORUM-Orbile", "Numéro_agrément"_w1252.c_str(), "", 64);
  if (agrement.empty()) {
    const char* integre = Ressource_Chercher(RESSOURCE_IDENTIFIANT_LOGICIEL);
    agrement = integre == nullptr ? "" : integre;
  }
  if (agrement.empty()) agrement = "XXXXXXXXXXXX";
  z.poser(kGroupeLot + d, 1, agrement.substr(0, 12));
  const std::string s9 = champ_situation(situation, 9), s10 = champ_situation(situation, 10);
  z.poser(kGroupePS + d, 1, s9);
  z.poser(kGroupePS + d, 2, s10);
  z.poser(kGroupeLot + d, 2, s9);
  z.poser(kGroupeLot + d, 3, s10);
  std::string nom = champ_situation(situation, 8);
  if (nom.empty()) nom = champ(ZonePS.donnees, ZonePS.utilise, 1, 1, 6);
  if (!nom.empty()) FiltrerChampMajuscule(nom.data(), nom.size());
  z.poser(kGroupeLot + d, 4, nom);
  z.poser(kGroupeLot + d, 5, champ_situation(situation, 1));
  if (EstSituationRemplacant(situation, ZonePS.donnees, ZonePS.utilise) != 0) {
    z.poser(kGroupePS + d, 1, champ_situation(situation, 11));
    z.poser(kGroupePS + d, 2, champ_situation(situation, 12));
  }
  std::string type = parametre("PS", "Type_émetteur"_w1252.c_str(), "", 8);
  if (type.empty()) type = centre ? "TE" : "TP";
  z.poser(kGroupeLot + d, 6, type);
  std::string emetteur =
      parametre("PS", type == "TP" || type == "TE" ? "Identifiant" : "Numéro_émetteur"_w1252.c_str(),
                "", 64);
  if (emetteur.size() < 14) emetteur.insert(0, 14 - emetteur.size(), '0');
  z.poser(kGroupeLot + d, 7, emetteur);
  if (centre) {
    z.poser(kGroupeCentre + d, 1, cle_centre("Catégorie"_w1252.c_str(), "Categorie"));
    z.poser(kGroupeCentre + d, 2, cle_centre("Statut_juridique", "Statut_juridique"));
    z.poser(kGroupeCentre + d, 3, cle_centre("Mode_fixation_tarifs", "Mode_fixation_tarifs"));
  }
  z.poser(kGroupeLot + d, 8, date_lot == nullptr ? "" : date_lot);

  char numero[4] = {};
  if (dre) {
    Compteur_LotsDRE_Lire(numero, profil());
    Compteur_LotsDRE_Suivant(numero, profil());
    Compteur_LotsDRE_EcrireControle(numero);
  } else {
    Compteur_LotsFSE_Lire(numero, profil());
    Compteur_LotsFSE_Suivant(numero, profil());
    Compteur_LotsFSE_EcrireControle(numero);
  }
  z.poser(kGroupeLot + d, 9, numero);
  if (lot != nullptr) std::memcpy(lot, numero, sizeof numero);
  return z.utilise;
}

int32_t Lot_Preparer(int32_t cas, int64_t fenetre, char* ressource_ps, char* ressource_lecteur,
                     char* code, uint8_t** zone, uint64_t* longueur, int32_t* fin) {
  *zone = nullptr;
  *longueur = 0;
  *fin = 0;
  DefinirCasSimulation(cas);
  if (cas != 0) {
    *fin = 1;
    return 0;
  }
  if (!centre_parametre(fenetre)) return 1;
  const std::string lots = fse::repertoire_lots();
  const std::string factures = fse::repertoire_factures();
  if (!Lot_ReprendreEnCours(fenetre)) {
    rapport(fenetre, "Ecriture lot impossible", "Erreur système"_w1252);
    return 1;
  }
  const std::string reference = date_reference();
  if (etat().cycle.en_cours == 0) Lot_MemoriserDebutCycle();

  ZoneAllouee z;
  if (!z.allouer(kCapaciteRequeteLot)) {
    rapport(fenetre, "Erreur allocation Lot", "Fonction Korum");
    return 1;
  }
  int32_t maximum = static_cast<int32_t>(
      GetPrivateProfileInt("KORUM-Orbile", "NBMAX_FSE_LOT", kMaxFacturesLot, profil()));
  if (maximum < 1 || maximum > kMaxFacturesLot) maximum = kMaxFacturesLot;

  const std::vector<std::string> fichiers = lister(factures);
  const Reglages reglages = lire_reglages();
  Selection s;
  for (const std::string& chemin : fichiers) {
    bool passe = false;
    const Suite suite =
        examiner(fenetre, factures, chemin, reference, reglages, s, z, maximum, passe);
    if (suite == Suite::erreur) return 1;
    if (suite == Suite::arreter) break;
  }
  const int32_t d = s.dre ? kDecalageDRE : 0;
  CycleFormationLots& c = etat().cycle;
  if (s.pris == 0) {
    c.en_cours = 0;
    c.position = 0;
    etat().noms_signales.clear();
    oublier_code_cycle();
    *fin = 1;
    return 0;
  }

  z.poser(kGroupeLot + d, 10, std::to_string(s.pris));
  if (!lot_libre(fenetre, lots, s.lot)) return 1;
  const std::string index = fse::chemin_dans(lots, fse::nom_lot(s.lot, ".hil"));
  const bool ecrit =
      Ini_EcrireClesSynchronise(index.c_str(), {{s.lot.c_str(), nullptr, nullptr},
                                                {"Type", "Format", "Standard"},
                                                {s.lot.c_str(), "Liste", s.liste.c_str()},
                                                {s.lot.c_str(), "Type",
                                                 s.type.empty() ? nullptr : s.type.c_str()}}) == 1;
  if (!ecrit || !fse::lot_en_cours_ecrire(lots, s.lot, s.liste)) {
    rapport(fenetre, "Ecriture lot impossible", "Erreur système"_w1252);
    return 1;
  }

  const bool premier = c.position == 0 || c.position == 3;
  const bool dernier = s.pris + s.ecartes >= static_cast<int32_t>(fichiers.size());
  if (dernier) c.position = c.position == 0 ? 3 : c.position == 1 ? 2 : c.position;
  c.code_sequence = code_sequence(c.position);

  LireRessourcePS(ressource_ps, kTailleRessourceLot, profil());
  LireRessourceLecteur(ressource_lecteur, kTailleRessourceLot, profil());
  if (premier) completer_code(fenetre, code);
  if (centre_sante(situation_courante())) {
    char identifiant[64] = {};
    if (RelireCartePS(code[0] != '\0' ? code : "L", identifiant, sizeof identifiant) == 1 &&
        std::string(identifiant).substr(0, kTaillePraticien - 1) != praticien()) {
      rapport(fenetre, "Carte CPS substituée"_w1252, "Formatage des lots");
      return 1;
    }
  }
  c.position = c.position == 0 ? 1 : (c.position == 2 || c.position == 3) ? 0 : c.position;
  c.en_cours = 1;
  *longueur = z.utilise;
  *zone = z.ceder();
  return 0;
}

int32_t Lot_PreparerSignature(int64_t fenetre, const uint8_t* lot, uint64_t longueur_lot,
                              char* situation, const uint8_t*, uint64_t, uint8_t** entree,
                              uint64_t* taille) {
  *entree = nullptr;
  *taille = 0;
  ZoneAllouee z;
  if (!z.allouer(longueur_lot + kMargeSignature)) {
    rapport(fenetre, "Erreur allocation Lot", "Fonction Korum");
    return 1;
  }
  const int32_t n = situation_courante();
  z.groupe(kGroupeSequence, 3);
  z.poser(kGroupeSequence, 1, std::to_string(etat().cycle.code_sequence));
  z.poser(kGroupeSequence, 2, champ_situation(n, 5));
  z.poser(kGroupeSequence, 3, champ_situation(n, 6));
  const int32_t g = kGroupeFormate + (groupe_present(kGroupeDestination + kDecalageDRE, lot,
                                                     longueur_lot)
                                          ? kDecalageDRE
                                          : 0);
  z.groupe(g, 2);
  z.poser(g, 1, champ(lot, longueur_lot, g, 1, 1));
  z.poser(g, 2, champ(lot, longueur_lot, g, 1, 2));
  const std::string logique = champ_situation(n, 1);
  if (situation != nullptr) *situation = logique.empty() ? '1' : logique[0];
  *taille = z.utilise;
  *entree = z.ceder();
  return 0;
}

namespace {

// The scrambled form of the signed lot (16-byte header: 0x00 'a' 0x00, the plain length in 12
// octal digits, 0x00; then the blocks), written beside, synced and renamed into place, 0600.
bool ecrire_lot(const std::string& chemin, std::string_view plain) {
  std::string entete(16, '\0');
  entete[1] = 'a';
  char octal[16];
  std::snprintf(octal, sizeof octal, "%012llo", static_cast<unsigned long long>(plain.size()));
  std::memcpy(entete.data() + 3, octal, 12);
  std::string blocs(plain);
  blocs.resize(plain.size() + 15, '\0');
  const int64_t n = plain.empty() ? 0 : Brouiller_Blocs(blocs.data(), static_cast<int64_t>(plain.size()), 0);
  if (!plain.empty() && n <= 0) return false;
  blocs.resize(static_cast<std::size_t>(n));
  namespace p = thelvane::plateforme;
  return p::remplacer_fichier(chemin, entete + blocs, p::mode_sous_masque(0600), true) ==
         p::EchecRemplacement::aucun;
}

// What the recording writes into the lot index, gathered before anything is written.
struct ClesLot {
  std::string date, nb, numps, typemet, numemet, numdest, adresse, entete, regroup, info, sha;
};

bool cles_lot(int64_t fenetre, bool dre, const uint8_t* p, uint64_t n, ClesLot& k) {
  const int32_t d = dre ? kDecalageDRE : 0;
  k.date = champ(p, n, kGroupeLot + d, 1, 8);
  k.nb = champ(p, n, kGroupeLot + d, 1, 10);
  k.typemet = champ(p, n, kGroupeLot + d, 1, 6);
  k.numemet = champ(p, n, kGroupeLot + d, 1, 7);
  k.entete = champ(p, n, kGroupeDestination + d, 1, 7).substr(0, 8);
  k.regroup = champ(p, n, kGroupeCle + d, 1, 1).substr(0, dre ? 64 : 30);
  const std::string identifiant = praticien();
  if (!identifiant.empty() && identifiant != fse::numps_de_numemet(k.numemet)) k.numps = identifiant;
  if (k.typemet == "TP") k.typemet.clear();
  if (dre) {
    const std::string a = champ(p, n, kGroupeDestination + d, 1, 4);
    const std::string b = champ(p, n, kGroupeDestination + d, 1, 5);
    if (groupe_present(kGroupeDestination + d, p, n)) k.adresse = (a + "@" + b).substr(0, 63);
    k.info = "Lot de DRE";
    return true;
  }
  std::string dest = champ(p, n, kGroupeDestination, 1, 4).substr(0, 14);
  std::replace(dest.begin(), dest.end(), ' ', '0');
  const std::string regime = dest.size() >= 8 ? dest.substr(6, 2) : std::string();
  const std::string caisse = dest.size() >= 11 ? dest.substr(8, 3) : std::string();
  char centre[8] = {};
  char libelle[128] = {};
  if (ChercherCentreDestinataire(regime.c_str(), static_cast<int32_t>(regime.size()),
                                 caisse.c_str(), static_cast<int32_t>(caisse.size()), centre, 3,
                                 libelle, sizeof libelle) != 1) {
    rapport(fenetre, "Organisme gestionnaire incorrect - table An3_421.tab incohérente"_w1252,
            "Données Lot erronées"_w1252);
    return false;
  }
  k.numdest = fse::numdest_stocke(dest, std::string_view(centre, strnlen(centre, 3)));
  char regime_libelle[128] = {};
  Table_Lire(regime.c_str(), regime.size(), 1, "Regimes", regime_libelle, sizeof regime_libelle);
  k.info = std::string(regime_libelle) + " " + libelle;
  return true;
}

const char* ou_rien(const std::string& s) { return s.empty() ? nullptr : s.c_str(); }

// Everything written to the folder's file system brought to the disk in one call: the renames
// into the folder and the marks its indexes were given, none synced on its own. A power cut
// before it returns leaves "En_cours.hix", so the marks are taken up again from the lot index.
bool synchroniser_systeme_fichiers(const std::string& dossier) {
  const int fd = ::open(dossier.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool fait = ::syncfs(fd) == 0;
  ::close(fd);
  return fait;
}

// An invoice index read whole, with its state; nothing when it is missing, is not a regular
// file, is reached through a link (the profile engine then writes it where the link leads), or
// cannot be read.
std::optional<std::string> lire_index(const std::string& chemin, struct stat& etat) {
  const int fd = ::open(chemin.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> texte;
  if (::fstat(fd, &etat) == 0 && S_ISREG(etat.st_mode)) {
    texte.emplace();
    std::size_t lus = 0;
    for (;;) {
      // One read more than the size: a read that fills less is the end of the file.
      texte->resize(lus + static_cast<std::size_t>(std::max<off_t>(etat.st_size, 0)) + 1);
      const ssize_t n = ::read(fd, texte->data() + lus, texte->size() - lus);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        texte.reset();
        break;
      }
      lus += static_cast<std::size_t>(n);
      if (n == 0 || lus < texte->size()) break;
    }
    if (texte) texte->resize(lus);
  }
  ::close(fd);
  return texte;
}

struct Marque {
  const char* cle;
  const char* valeur;  // none: the key is deleted
};

// Adds `ajout` at the end of the index read as `texte` (state `etat`), in place, when that cannot
// leave half of it: the index is still that file of that length, and the bytes go into the page
// of the file that already holds its end, which one write() fills in one copy that a kill cannot
// split. A write cut short (a full disk, a size limit) is taken back. True when added.
bool ajouter_en_place(const std::string& chemin, const struct stat& etat, std::size_t longueur,
                      std::string_view ajout) {
  const long page = ::sysconf(_SC_PAGESIZE);
  if (page <= 0 || longueur % static_cast<std::size_t>(page) + ajout.size() >
                       static_cast<std::size_t>(page))
    return false;
  const int fd = ::open(chemin.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat maintenant{};
  bool fait = ::fstat(fd, &maintenant) == 0 && maintenant.st_dev == etat.st_dev &&
              maintenant.st_ino == etat.st_ino &&
              maintenant.st_size == static_cast<off_t>(longueur);
  if (fait) {
    ssize_t n = -1;
    do {
      n = ::pwrite(fd, ajout.data(), ajout.size(), static_cast<off_t>(longueur));
    } while (n < 0 && errno == EINTR);
    fait = n == static_cast<ssize_t>(ajout.size());
    // A part written is taken back; should that fail, the caller's whole rewrite replaces it.
    if (!fait && n > 0 && ::ftruncate(fd, static_cast<off_t>(longueur)) != 0) errno = EIO;
  }
  ::close(fd);
  return fait;
}

// Gives one invoice index the marks of its lot, without a sync. The keys are set on the index as
// the disk has it (the profile engine's pending changes to it written first, its copy dropped),
// as the engine sets them. When that only adds lines at its end (an index whose last section is
// the invoice's, the marks not there yet: every index the invoice writer leaves), they are added
// in place where a kill cannot cut them (ajouter_en_place); otherwise the new text is written
// beside and renamed over the old one. Either way a kill leaves the old index or the new one. An
// index the marks leave as it was is not written. True when the index holds the marks.
bool marquer_index(const std::string& hif, const std::string& id, std::initializer_list<Marque> marques) {
  const char* f = hif.c_str();
  Ini_ViderSiModifie(f);
  struct stat etat{};
  const std::optional<std::string> texte = lire_index(hif, etat);
  if (!texte) {
    // A missing index, or one reached through a link: the engine's own write.
    bool pose = true;
    for (const Marque& m : marques)
      pose = pose && WritePrivateProfileString(id.c_str(), m.cle, m.valeur, f) == 1;
    return Ini_ViderSiModifie(f) == 1 && pose;
  }
  std::string nouveau = *texte;
  for (const Marque& m : marques) {
    if (!Ini_CleEcrivable(id, m.cle, m.valeur == nullptr ? std::string_view() : m.valeur))
      return false;
    nouveau = Index_PoserCle(nouveau, id, m.cle,
                             m.valeur == nullptr ? std::nullopt
                                                 : std::optional<std::string_view>(m.valeur));
  }
  if (nouveau == *texte) return true;
  if (nouveau.size() > texte->size() && nouveau.compare(0, texte->size(), *texte) == 0 &&
      ajouter_en_place(hif, etat, texte->size(),
                       std::string_view(nouveau).substr(texte->size())))
    return true;
  namespace pf = thelvane::plateforme;
  return pf::remplacer_fichier(hif, nouveau, etat.st_mode & 07777) == pf::EchecRemplacement::aucun;
}

// Marks the invoices of a recorded lot: each part moved to its '_' form, its index given the
// lot's number, date and invoice count (marquer_index). An invoice already moved or marked is
// left as it is, so that marking a lot again after a stop changes only what the stop left
// undone. No index is synced on its own: the lot index, synced before, already lists every
// invoice of the lot, and "En_cours.hix" stays until this ends, so a run stopped on the way is
// taken up again from the lot index. The invoice folder's file system is synced once at the end
// (the moves and the marks), before "En_cours.hix" goes. True when all were written.
bool marquer_factures(const std::string& factures, const std::string& lot, bool dre,
                      const std::string& liste, const std::string& date, const std::string& nb) {
  const std::string ext = dre ? ".dre" : ".fse";
  const std::string partie = dre ? "DRE" : "FSE";
  const std::string cle_dans = "Dans" + partie, cle_date = "Date_lot" + partie,
                    cle_nb = "NbFact_lot" + partie;
  const bool cache = Cache_Actif() == 1 && Cache_Existe(factures.c_str()) == 1;
  if (cache) Cache_Ouvrir(kFenetreCache, factures.c_str());
  bool fait = true;
  for (const std::string& id : fse::elements_de_liste(liste)) {
    const std::string source = fse::nom_facture(id, ext);
    if (source.empty()) continue;
    // A part already moved (or never there) is no failure: rename() says so without a look first.
    const std::string de = fse::chemin_dans(factures, source);
    const std::string vers = fse::chemin_dans(factures, fse::nom_facture(id, fse::extension_en_cours(ext)));
    if (::rename(de.c_str(), vers.c_str()) != 0 && errno != ENOENT) fait = false;
    const std::string hif = fse::chemin_dans(factures, fse::nom_facture(id, ".hif"));
    if (!marquer_index(hif, id, {{cle_dans.c_str(), lot.c_str()},
                                 {cle_date.c_str(), ou_rien(date)},
                                 {cle_nb.c_str(), ou_rien(nb)}}))
      fait = false;
    if (cache) Cache_RemplacerLigne(kFenetreCache, hif.c_str(), id.c_str());
  }
  if (cache) Cache_Fermer(kFenetreCache, factures.c_str());
  return synchroniser_systeme_fichiers(factures) && fait;
}

}  // namespace

std::string Index_PoserCle(std::string_view texte, std::string_view section, std::string_view cle,
                           std::optional<std::string_view> valeur) {
  std::string nouveau;
  nouveau.reserve(texte.size() + cle.size() + (valeur ? valeur->size() : 0) + 4);
  enum { hors, dans, fait } etat = hors;
  bool premiere = true;
  const auto ajouter = [&](std::string_view ligne) {
    if (!premiere) nouveau.append("\r\n");
    premiere = false;
    nouveau.append(ligne);
  };
  const auto ajouter_cle = [&] {
    nouveau.append("\r\n").append(cle).append("=").append(*valeur);
  };
  // Lines end at LF, CR or CR LF; the last may lack its end.
  std::size_t p = 0;
  while (p < texte.size()) {
    const std::string_view ligne = fse::ligne_suivante(texte, p);
    const bool entete = ligne.size() >= 2 && ligne.front() == '[' && ligne.back() == ']';
    if (etat == fait) {
      ajouter(ligne);
    } else if (entete) {
      if (etat == dans) {
        // The key was not in its section: it becomes the section's last line.
        if (valeur) ajouter_cle();
        etat = fait;
      } else if (ligne.substr(1, ligne.size() - 2) == section) {
        etat = dans;
      }
      ajouter(ligne);
    } else if (const std::size_t egal = ligne.size() >= 2 ? ligne.find('=', 1) : std::string_view::npos;
               etat == dans && egal != std::string_view::npos && ligne.substr(0, egal) == cle) {
      if (valeur) {
        ajouter(ligne.substr(0, egal + 1));
        nouveau.append(*valeur);
      }
      etat = fait;
    } else {
      ajouter(ligne);
    }
  }
  if (etat != fait && valeur) {
    if (etat == hors) {
      if (!nouveau.empty()) nouveau.append("\r\n");
      nouveau.append("[").append(section).append("]");
    }
    ajouter_cle();
  }
  return nouveau;
}

// A lot whose recording stopped between its synced index and the end of its invoices' marks
// (killed, or a mark that could not be written) left "En_cours.hix" naming it and `SHA256Lot`
// in its index section, which the preparation had emptied: its invoices are marked again from
// the index, and the lot counter, when it still stands before the lot, is committed. A lot never
// recorded (no `SHA256Lot`) leaves its invoices waiting. "En_cours.hix" then goes. False, with
// "En_cours.hix" kept, when the marks could not be written: forming another lot then could take
// an invoice of the stopped lot a second time.
bool Lot_ReprendreEnCours(int64_t fenetre) {
  const std::string lots = fse::repertoire_lots();
  const std::optional<fse::LotEnCours> en_cours = fse::lot_en_cours_lire(lots);
  if (en_cours && fse::element_de_nom_sur(en_cours->lot) && !fse::nom_lot(en_cours->lot, ".hil").empty()) {
    const std::string& lot = en_cours->lot;
    const std::string index = fse::chemin_dans(lots, fse::nom_lot(lot, ".hil"));
    if (!fse::lire_cle_index(lot, "SHA256Lot", index, 80).empty()) {
      const bool dre = fse::lot_de_dre(lot);
      const std::string liste = fse::lire_cle_index(lot, "Liste", index, kTailleListeLot);
      const std::string date = fse::lire_cle_index(lot, "Date", index, 16);
      const std::string nb = fse::lire_cle_index(lot, "NbFact", index, 8);
      if (!marquer_factures(fse::repertoire_factures(), lot, dre, liste, date, nb)) return false;
      char dernier[4] = {};
      char suivant[4] = {};
      if (dre) {
        Compteur_LotsDRE_Lire(dernier, profil());
        std::memcpy(suivant, dernier, sizeof suivant);
        Compteur_LotsDRE_Suivant(suivant, profil());
        if (lot == suivant) Compteur_LotsDRE_Ecrire(lot.c_str(), profil());
      } else {
        Compteur_LotsFSE_Lire(dernier, profil());
        std::memcpy(suivant, dernier, sizeof suivant);
        Compteur_LotsFSE_Suivant(suivant, profil());
        if (lot == suivant) Compteur_LotsFSE_Ecrire(lot.c_str(), profil());
      }
      Journal_Ecrire(fenetre, dre ? "reprise marquage lot de DRE" : "reprise marquage lot de FSE",
                     lot.c_str(), liste.c_str());
    }
  }
  fse::lot_en_cours_supprimer(lots);
  return true;
}

bool Lot_Enregistrer(int64_t fenetre, const uint8_t* parametres, uint64_t longueur_parametres,
                     const uint8_t* signe, uint64_t longueur_signe) {
  const bool dre = groupe_present(kGroupeLot + kDecalageDRE, parametres, longueur_parametres);
  const int32_t d = dre ? kDecalageDRE : 0;
  std::string lot = champ(parametres, longueur_parametres, kGroupeLot + d, 1, 9);
  if (lot.size() < 3) lot.insert(0, 3 - lot.size(), '0');
  const std::string lots = fse::repertoire_lots();
  const std::string factures = fse::repertoire_factures();
  const std::string nom_lot = fse::nom_lot(lot, ".lot");
  if (nom_lot.empty()) return false;
  const std::string chemin = fse::chemin_dans(lots, nom_lot);
  const std::string index = fse::chemin_dans(lots, fse::nom_lot(lot, ".hil"));

  ClesLot k;
  if (!cles_lot(fenetre, dre, parametres, longueur_parametres, k)) return false;
  const bool rapide = oui("Fast_lock", false);
  struct CacheRallume {
    ~CacheRallume() {
      if (Ini_LireOuiNon(Ini_SectionParametres(), "Cache", 1, Chemin_ProfilPrincipal()) == 1)
        ActiverCache(1);
    }
  } rallume;
  if (rapide) {
    Cache_MarquerValide(0, factures.c_str());
    Cache_MarquerValide(0, lots.c_str());
    ActiverCache(0);
  }

  // The lot file first, whole on the disk, or nothing changes at all.
  const std::string plain = champ(signe, longueur_signe, kGroupeFormate + d, 1, 1);
  if (!ecrire_lot(chemin, plain)) return false;
  k.sha = SHA256_Hexa(plain.data(), plain.size());
  const char* s = lot.c_str();
  if (Ini_EcrireClesSynchronise(
          index.c_str(),
          {{s, "Date", ou_rien(k.date)}, {s, "NbFact", ou_rien(k.nb)}, {s, "NumPS", ou_rien(k.numps)},
           {s, "TypEmet", ou_rien(k.typemet)}, {s, "NumEmet", ou_rien(k.numemet)},
           {s, "NumDest", ou_rien(k.numdest)}, {s, "Adresse", ou_rien(k.adresse)},
           {s, "Entete", ou_rien(k.entete)}, {s, "Regroup", ou_rien(k.regroup)},
           {s, "Info", ou_rien(k.info)}, {s, "SHA256Lot", k.sha.c_str()}}) != 1) {
    // Without its index the lot would be a file nobody follows: taken back.
    ::unlink(chemin.c_str());
    return false;
  }
  Cache_AjouterEntree(lots.c_str(), index.c_str(), s);

  const std::string liste = fse::lire_cle_index(lot, "Liste", index, kTailleListeLot);
  // Until every invoice is marked, "En_cours.hix" stays: a run stopped in between has them
  // marked again from the lot index at the next formation (Lot_ReprendreEnCours).
  const bool marque = marquer_factures(factures, lot, dre, liste, k.date, k.nb);

  if (Export_Actif("Export_Lots")) Export_AjouterLigne("Lots.par", s, dre ? 'G' : 'F', liste.c_str());
  Journal_Ecrire(fenetre, dre ? "formatage lot de DRE" : "formatage lot de FSE", s, liste.c_str());
  if (!marque) return false;
  if (dre)
    Compteur_LotsDRE_Ecrire(s, profil());
  else
    Compteur_LotsFSE_Ecrire(s, profil());
  const std::string texte = std::string("\n\nCr\xE9" "ation du Lot: ") + chemin;
  Fen_AjouterChaine(fenetre, texte.c_str());
  fse::lot_en_cours_supprimer(lots);
  return true;
}

int32_t Facture_ProposerNeutralisation(int64_t fenetre, const char* numero, const char* index,
                                       const char* raison) {
  if (numero == nullptr || !fse::element_de_nom_sur(numero)) return 0;
  if (!neutralisation_acceptee(fenetre, numero, raison)) return 0;
  const std::string factures = fse::repertoire_factures();
  std::vector<std::string> parties;
  deplacer_parties(factures, numero, [](const char* e) { return fse::extension_en_cours(e); },
                   &parties);
  const std::string hif = index != nullptr ? index : "";
  const std::string texte = "Facture causant erreur de formatage";
  for (const std::string& e : parties)
    Ini_EcrireClesSynchronise(hif.c_str(),
                              {{numero, e == ".dre" ? "ErreurDRE" : "ErreurFSE", texte.c_str()}});
  fse::info_neutraliser(numero, hif, fse::Neutralisation::facture);
  Cache_MettreAJourEntree(factures.c_str(), hif.c_str(), numero);
  signaler(fenetre, ">>> facture causant erreur de formatage", "facture causant erreur de formatage",
           numero, __LINE__);
  return 1;
}

int32_t Facture_ProposerNeutralisationEnLot(int64_t fenetre, const char* numero, const char*) {
  if (numero == nullptr || !fse::element_de_nom_sur(numero)) return 0;
  if (!neutralisation_acceptee(fenetre, numero, nullptr)) return 0;
  deplacer_parties(fse::repertoire_factures(), numero,
                   [](const char* e) { return fse::extension_faite(e); });
  signaler(fenetre, ">>> facture causant erreur de formatage", "facture causant erreur de formatage",
           numero, __LINE__);
  return 1;
}

void Lot_TraiterErreurSignature(int64_t fenetre, uint16_t statut, const uint8_t* zone,
                                uint64_t longueur) {
  if (!oui("Eliminer_blocages", true)) return;
  const std::string lots = fse::repertoire_lots();
  if (RepertoireExiste(lots.c_str()) == 0) return;
  // The statuses that say nothing of the lot's invoices.
  if ((statut >= 0x0001 && statut <= 0x8FFF) || (statut >= 0xF001 && statut <= 0xF007) ||
      statut == 0xF022 || statut == 0xF024 || statut == 0xF031 || statut == 0xF032 ||
      statut == 0xF083 || statut == 0xF084 || statut == 0xF086 ||
      (statut >= 0xF0FF && statut <= 0xF101))
    return;
  // The lot being signed: the one this run prepared, else the number of the zone's head.
  std::string lot;
  if (const auto en_cours = fse::lot_en_cours_lire(lots)) lot = en_cours->lot;
  if (lot.empty()) {
    lot = champ(zone, longueur, kGroupeLot, 1, 9);
    if (lot.empty()) lot = champ(zone, longueur, kGroupeLot + kDecalageDRE, 1, 9);
  }
  if (!fse::element_de_nom_sur(lot)) return;
  const std::string factures = fse::repertoire_factures();
  const std::vector<std::string> liste = fse::factures_du_lot(lot);
  const std::string raison{
      "Cette facture peut être neutralisée mais demandera à être rééditée par ailleurs.\n>> "
      "Relancer les formatages pour continuer à apurer automatiquement la situation."_w1252};
  for (const std::string& id : liste) {
    const std::string hif = fse::chemin_dans(factures, fse::nom_facture(id, ".hif"));
    if (!lire(hif, id, "Incident", 16).empty())
      Facture_ProposerNeutralisation(fenetre, id.c_str(), hif.c_str(), raison.c_str());
  }
  char code[8];
  std::snprintf(code, sizeof code, "%4.4X", statut);
  ItemUpdate_FSE_SansCache(lot.c_str(), "Incident", code);
  std::string texte_liste;
  for (const std::string& id : liste) texte_liste += (texte_liste.empty() ? "" : "+") + id;
  char message[64];
  std::snprintf(message, sizeof message, "Erreur n° %4.4X sur lot"_w1252.c_str(), statut);
  Journal_Ecrire(fenetre, message, lot.c_str(), texte_liste.c_str());
  char incident[32];
  std::snprintf(incident, sizeof incident, "%4.4X %s", statut, lot.c_str());
  Incident_Rapporter(fenetre, incident, texte_liste.c_str(), kModule, __LINE__);
}

// ----------------------------------------------------------------------------------------------
// The services of command 67.

namespace {

void effacer(char* p, std::size_t n) {
  volatile char* v = p;
  for (std::size_t i = 0; i < n; ++i) v[i] = '\0';
}

int32_t preparer_suivant(int32_t cas, int64_t fenetre, const char*, const char*,
                         const char* code_donne, uint8_t** zone, uint64_t* longueur,
                         int32_t* fin) {
  char ps[kTailleRessourceLot] = {};
  char lecteur[kTailleRessourceLot] = {};
  char code[kTailleCodePorteurLot] = {};
  if (code_donne != nullptr) std::strncpy(code, code_donne, sizeof code - 1);
  int32_t r = 1;
  try {
    r = Lot_Preparer(cas, fenetre, ps, lecteur, code, zone, longueur, fin);
  } catch (const std::exception&) {
    r = 1;
  }
  effacer(code, sizeof code);
  return r;
}

int32_t preparer_signature(int64_t fenetre, const uint8_t* lot, uint64_t longueur_lot,
                           char* situation, const uint8_t* p, uint64_t n, uint8_t** entree,
                           uint64_t* taille) {
  try {
    return Lot_PreparerSignature(fenetre, lot, longueur_lot, situation, p, n, entree, taille);
  } catch (const std::exception&) {
    return 1;
  }
}

int32_t ecrire_fichiers(int64_t fenetre, const uint8_t* p, uint64_t n, const uint8_t* signe,
                        uint64_t taille) {
  try {
    return Lot_Enregistrer(fenetre, p, n, signe, taille) ? 0 : 1;
  } catch (const std::exception&) {
    return 1;
  }
}

void ecrire_erreur(int64_t fenetre, uint16_t statut, const uint8_t* z, uint64_t n) {
  try {
    Lot_TraiterErreurSignature(fenetre, statut, z, n);
  } catch (const std::exception&) {
  }
}

}  // namespace

void Lots_Installer() {
  // Installing replaces the whole family: the services in place are taken first and kept.
  ServicesCommandesLots s = CommandesLots_DefinirServices(ServicesCommandesLots{});
  s.Lot_PreparerSuivant = preparer_suivant;
  s.Lot_PreparerSignature = preparer_signature;
  s.Lot_EcrireFichiers = ecrire_fichiers;
  s.Lot_Annuler = Lot_ReinitialiserCycle;
  s.Lot_EcrireErreur = ecrire_erreur;
  // Command 68: B2 file formation (formation_b2.h).
  s.FichierB2_PreparerSuivant = FichierB2_PreparerSuivant;
  s.FichierB2_Ecrire = FichierB2_Ecrire;
  s.FichierB2_EcrireErreur = FichierB2_EcrireErreur;
  // The health-centre situation that the formation's grouping and the batch commands share.
  s.EstSituationCentreSante = EstSituationCentreSante;
  CommandesLots_DefinirServices(s);
}

void FormationLots_ReinitialiserPourTests() {
  oublier_code_cycle();
  etat() = Etat{};
}
