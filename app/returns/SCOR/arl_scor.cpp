// SCOR acknowledgements: the archive extracted, each acknowledged batch's attachments recorded.
#include "arl_scor.h"

#include <cstdio>
#include <memory>
#include <new>

#include "archives.h"
#include "chemins.h"
#include "commandes_lots.h"
#include "cp1252.h"
#include "dossiers.h"
#include "fenetres_texte.h"
#include "modele_pj.h"
#include "resultat_fenetre.h"
#include "retour_fichier.h"
#include "retours_commun.h"
#include "suivi_lots_pj.h"
#include "traces.h"
#include "xml.h"
#include "zone_groupes.h"

namespace r = thelvane::retours;
namespace scor = thelvane::scor;

namespace {

// Bounds both the list filled by the extraction and the listing of XML files read afterwards.
constexpr int32_t kMaxFichiersARL = 128;
constexpr std::size_t kTaillePremierChamp = 15;
constexpr std::size_t kTailleDernierChamp = 31;
// Tells the headers from the ARL documents, which lie in the same directory with the same
// extension.
constexpr char kPrefixeEnteteARL[] = "E-ENTARLSCANORDO-";

// The result text: pieces appended only while they fit in its 8192 bytes.
struct EtatArlSCOR {
  // Empty text means that no diagnostic has been written yet, so the next one needs no separator.
  // The counter counts line breaks until traiter adds one for the first line.
  std::string texte;
  int32_t lignes = 0;
};
EtatArlSCOR& etat() {
  static EtatArlSCOR e;
  return e;
}

// The strict comparison keeps the text to 8191 bytes, one short of the limit. A piece that does
// not fit is left out whole, never cut.
void ajouter(std::string_view morceau) {
  std::string& t = etat().texte;
  if (t.size() + morceau.size() < kTailleResultatSCOR) t.append(morceau);
}

void nouvelle_ligne() {
  ajouter("+");
  ++etat().lignes;
}

void tracer(const std::string& texte) { Fen_AjouterChaine(Fen_Trace(), texte.c_str()); }

// The buffer has one byte more than the longest value, for the terminator, and the result is cut
// at the first zero byte. The cut relies on the reader leaving a terminator within the size it is
// given.
std::string lire(const std::string& fichier, const char* chemin, uint32_t taille,
                 int32_t occurrence = 1) {
  std::string v(taille + 1, '\0');
  LireValeurXML(chemin, occurrence, "", v.data(), taille + 1, fichier.c_str());
  v.resize(v.find('\0'));
  return v;
}

// Reads inside the k-th DiagDocument instead of counting the path over the whole document. Cause
// and Libelle may be absent: if dossier 1 had no Cause, the document's first Cause would belong to
// dossier 2.
std::string lire_dans(const std::string& fichier, int32_t k, const char* chemin,
                      uint32_t taille) {
  std::string v(taille + 1, '\0');
  LireValeurXMLOccurrence("ARL|DiagEntete|DiagDocument|*", k, chemin, 1, "", v.data(),
                          taille + 1, fichier.c_str());
  v.resize(v.find('\0'));
  return v;
}

// Plain ASCII ranges keep the answer independent of the locale and refuse accented bytes, dots and
// slashes. An empty field is refused too.
bool alphanumerique(std::string_view champ) {
  if (champ.empty()) return false;
  for (const char c : champ)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
      return false;
  return true;
}

// Without a '-', find answers npos and the minimum leaves the 15-character limit alone.
// "12345-ab7" gives "12345".
std::string premier_champ(std::string_view identification) {
  return std::string(identification.substr(0, std::min(identification.find('-'),
                                                       kTaillePremierChamp)));
}

// "E-<first>-ENTSCANORDO-<last>" without ".xml", as it is logged.
std::string nom_entete(std::string_view identification) {
  // Built from the fields as received, without the letter and digit check of entete_acquitte, so
  // it serves for the log text and not as a path.
  return "E-" + premier_champ(identification) + "-ENTSCANORDO-" +
         scor::dernier_champ(identification);
}

// Sender and receiver are logged together, and only when the receiver is known. The two marks on
// the return are set even when the log cannot be opened.
void noter_non_trouve(std::string_view identification, const char* emetteur,
                      const char* recepteur, const char* etat_lot) {
  if (Trace_Ouvrir("ARL_nrap.log") >= 0) {
    Trace_Ecrire("Lot ");
    Trace_Ecrire(nom_entete(identification).c_str());
    Trace_Ecrire(" non trouv\xE9 pour l'ARL :");
    if (recepteur != nullptr && *recepteur != '\0') {
      Trace_Ecrire(" Emetteur = ");
      Trace_Ecrire(emetteur != nullptr ? emetteur : "");
      // The literal is split because 'c' and 'e' are hexadecimal digits: written in one piece, the
      // escape would run on past E9.
      Trace_Ecrire(" R\xE9""cepteur = ");
      Trace_Ecrire(recepteur);
    }
    Trace_Ecrire(" Erreur = ");
    Trace_Ecrire(etat_lot != nullptr && *etat_lot != '\0' ? etat_lot : "rien");
    Trace_Fermer();
  }
  // The return ends as "<name>.nrp".
  Retour_MarquerNonRapproche();
  Retour_MarquerPris();
}

// One ARL document read and applied.
void traiter_document(int64_t fenetre, const std::string& document, const std::string& emetteur,
                      const std::string& recepteur) {
  const std::string identification = lire(document, "ARL|DiagEntete|Identification", 127);
  const std::string etat_lot = lire(document, "ARL|DiagEntete|Diagnostic|Etat", 7);
  // A state that begins with neither 'R' nor 'A' leaves the batch untouched; the caller still
  // removes the document.
  if (etat_lot.starts_with('R')) {
    const char* chemin_etat = "ARL|DiagEntete|DiagDocument|Diagnostic|Etat";
    // The first dossier state decides the form of the rejection: if it is empty, a single
    // diagnostic with an empty dossier stands for the whole batch.
    if (lire(document, chemin_etat, 1, 1).empty()) {
      const std::string cause = lire(document, "ARL|DiagEntete|Diagnostic|Cause", 7);
      const std::string libelle = lire(document, "ARL|DiagEntete|Diagnostic|Libelle", 511);
      tracer("\nARL SCOR : " + etat_lot);
      if (!libelle.empty()) tracer("\nLibell\xE9 : " + libelle);
      ArlSCOR_TraiterDiagnostic("", identification.c_str(), etat_lot.c_str(), cause.c_str(),
                                libelle.c_str());
    } else {
      // Occurrences count from 1 and the loop ends at the first empty state, so no count of
      // dossiers is needed.
      for (int32_t k = 1; !lire(document, chemin_etat, 1, k).empty(); ++k) {
        const std::string dossier =
            lire(document, "ARL|DiagEntete|DiagDocument|Mindex|Identification", 3, k);
        std::string cause =
            lire_dans(document, k, "ARL|DiagEntete|DiagDocument|Diagnostic|Cause", 7);
        // A dossier without its own cause takes the batch state, so with state "R" its line ends
        // in "(ARL code R)". The whole-batch case above passes an empty cause and ends in "(R)".
        if (cause.empty()) cause = etat_lot;
        const std::string libelle =
            lire_dans(document, k, "ARL|DiagEntete|DiagDocument|Diagnostic|Libelle", 511);
        tracer("\nARL SCOR (" + dossier + ") : " + etat_lot + " " + cause);
        if (!libelle.empty()) tracer("\nLibell\xE9 : " + libelle);
        ArlSCOR_TraiterDiagnostic(dossier.c_str(), identification.c_str(), etat_lot.c_str(),
                                  cause.c_str(), libelle.c_str());
      }
    }
    // Runs once, after all the diagnostics: it may write the error key again for the whole batch,
    // and would otherwise be overwritten by a dossier's error.
    ArlSCOR_AppliquerLot(fenetre, emetteur.c_str(), recepteur.c_str(), identification.c_str(),
                         etat_lot.c_str());
  } else if (etat_lot.starts_with('A')) {
    tracer("\nARL SCOR : Accept\xE9");
    ArlSCOR_TraiterDiagnostic("", identification.c_str(), etat_lot.c_str(), "", "");
    ArlSCOR_AppliquerLot(fenetre, emetteur.c_str(), recepteur.c_str(), identification.c_str(),
                         etat_lot.c_str());
  }
}

void traiter_entetes(int64_t fenetre, const std::string& dossier) {
  std::unique_ptr<char[][kTailleLigneListe]> lignes(
      new (std::nothrow) char[kMaxFichiersARL][kTailleLigneListe]);
  if (!lignes) return;
  // The minimum keeps the loop inside the array whatever count the listing answers.
  const int32_t n = std::min<int32_t>(
      ListerRepertoire(lignes.get(), dossier.c_str(), kMaxFichiersARL, "*.xml"), kMaxFichiersARL);
  for (int32_t i = 0; i < n; ++i) {
    const std::string chemin = lignes[i];
    const std::string nom = chemin.substr(chemin.rfind('/') + 1);
    // ARL documents are skipped here and reached through the Adresse of their header.
    if (!nom.starts_with(kPrefixeEnteteARL)) continue;
    const std::string adresse = lire(chemin, "Entete|Document|Lien|Adresse", 127);
    const std::string emetteur = lire(chemin, "Entete|Emetteur|Identite", 63);
    const std::string recepteur = lire(chemin, "Entete|Recepteur|Identite", 63);
    // Removed as soon as its three values are read and before the exits below, so a header with an
    // empty or refused address is not met again at the next return.
    std::remove(chemin.c_str());
    if (adresse.empty()) continue;
    // The address comes from the archive and names a file that is read and then deleted, so a
    // value with a path in it is turned away before it is joined to the directory.
    if (Chemin_NomSimple(adresse.c_str()) != 1) {
      tracer("\nARL SCOR : document refus\xE9 " + adresse);
      continue;
    }
    const std::string document = dossier + "/" + adresse;
    traiter_document(fenetre, document, emetteur, recepteur);
    std::remove(document.c_str());
  }
}

// Runs one return from end to end: the archive is written to disk, extracted and removed, then the
// headers are processed and the result text published. The state is cleared first, so even a zone
// answered with 1 leaves no text from the previous return. The length is tested before the two
// signature bytes are read.
int32_t traiter(int64_t fenetre, const uint8_t* zone, uint64_t longueur) {
  etat() = EtatArlSCOR{};
  const uint8_t* d = nullptr;
  uint64_t t = 0;
  if (zone == nullptr || KOB_Find_field(30, 1, 1, zone, longueur, &d, &t) == 0 || t < 2 ||
      d[0] != 'P' || d[1] != 'K')
    return 1;
  const std::string dossier = r::repertoire("ARL");
  if (r::dossier_existe(dossier)) {
    const std::string zip = dossier + "/Arl.zip";
    if (FILE* f = std::fopen(zip.c_str(), "wb")) {
      const bool ecrit = std::fwrite(d, 1, t, f) == t;
      // Buffered data may reach the disk only at fclose, so its result counts as much as that of
      // fwrite. An incomplete archive is not extracted.
      if (std::fclose(f) == 0 && ecrit) {
        std::unique_ptr<char[][kTailleLigneArchive]> liste(
            new (std::nothrow) char[kMaxFichiersARL][kTailleLigneArchive]);
        if (liste) Zip_ExtraireListe(zip.c_str(), (dossier + "/").c_str(), liste.get(),
                                     kMaxFichiersARL);
      }
      std::remove(zip.c_str());
    }
    // Works on the directory and not on the extraction list, so headers already lying there are
    // processed too, even when this archive could not be written.
    traiter_entetes(fenetre, dossier);
  }
  // Turns line breaks into lines: one diagnostic with a label has one '+' and makes two lines.
  ++etat().lignes;
  int32_t nombre = 0;
  char* liste = Resultat_Liste(etat().texte, &nombre);
  if (liste != nullptr) Resultat_Definir(etat().lignes, liste, nullptr, 0);
  return 0;
}

// Keeps a failed allocation from leaving through the service pointer; the answer is then 0, as for
// a zone that was processed. Other exceptions are not caught.
int32_t traiter_service(int64_t fenetre, const uint8_t* zone, uint64_t longueur) {
  try {
    return traiter(fenetre, zone, longueur);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

}  // namespace

namespace thelvane::scor {

// "12345-ab7" gives "ab7". Without a '-' the whole identification is the field, and a trailing '-'
// gives an empty one, which entete_acquitte refuses.
std::string dernier_champ(std::string_view identification) {
  const std::size_t tiret = identification.rfind('-');
  const std::string_view dernier =
      tiret == std::string_view::npos ? identification : identification.substr(tiret + 1);
  return std::string(dernier.substr(0, kTailleDernierChamp));
}

// The check is made on the fields after they are cut, as they will stand in the file name. A
// non-empty answer does not mean that the file exists, so callers test that themselves.
std::string entete_acquitte(std::string_view identification) {
  const std::string premier = premier_champ(identification);
  const std::string dernier = dernier_champ(identification);
  if (!alphanumerique(premier) || !alphanumerique(dernier)) return {};
  return chemin_entete_lot(premier + "-ENTSCANORDO-" + dernier);
}

const std::string& texte_resultat_scor() { return etat().texte; }

}  // namespace thelvane::scor

// Null texts count as empty. The result line comes first and is written even for an unknown batch;
// the attachment keys and the export need an existing header file.
void ArlSCOR_TraiterDiagnostic(const char* dossier_donne, const char* identification,
                               const char* etat_donne, const char* cause_donnee,
                               const char* libelle_donne) {
  const std::string dossier = dossier_donne != nullptr ? dossier_donne : "";
  const std::string etat_lot = etat_donne != nullptr ? etat_donne : "";
  const std::string cause = cause_donnee != nullptr ? cause_donnee : "";
  const std::string libelle = libelle_donne != nullptr ? libelle_donne : "";
  const std::string id = identification != nullptr ? identification : "";
  const std::string entete = scor::entete_acquitte(id);
  if (!etat().texte.empty()) nouvelle_ligne();
  std::string ligne = "Lot : " + scor::dernier_champ(id);
  if (!dossier.empty()) ligne += "[" + dossier + "]";
  ligne += cause.empty() ? "   (" + etat_lot : "   (ARL code " + cause;
  ajouter(ligne + ")");
  if (!libelle.empty()) {
    nouvelle_ligne();
    ajouter(libelle);
  }
  if (entete.empty() || !r::fichier_existe(entete)) return;
  // The cause is preferred to the state because it is the more precise of the two.
  const std::string erreur = cause.empty() ? etat_lot : cause;
  LotPJ_EcrireCleDossier(entete.c_str(), dossier.c_str(), scor::kCleErreur, erreur.c_str());
  // An acceptance without a cause is not exported here: ArlSCOR_AppliquerLot writes its 'A' line
  // for the whole batch.
  if (r::parametre_oui("Export_PJ") && (!cause.empty() || etat_lot.starts_with('R')))
    LotPJ_ExporterDossier(entete.c_str(), dossier.c_str(), scor::kFichierExportPJ, 'X',
                          cause.empty() ? nullptr : cause.c_str());
}

void ArlSCOR_AppliquerLot(int64_t, const char* emetteur, const char* recepteur,
                          const char* identification, const char* etat_donne) {
  const std::string id = identification != nullptr ? identification : "";
  const std::string etat_lot = etat_donne != nullptr ? etat_donne : "";
  const std::string entete = scor::entete_acquitte(id);
  if (entete.empty() || !r::fichier_existe(entete)) {
    // The state is passed as received because noter_non_trouve writes "rien" for a null or empty
    // one.
    noter_non_trouve(id, emetteur, recepteur, etat_donne);
    return;
  }
  if (etat_lot.starts_with('A')) {
    LotPJ_EcrireCle(entete.c_str(), scor::kCleErreur, etat_lot.c_str());
    if (r::parametre_oui("Export_PJ"))
      LotPJ_Exporter(entete.c_str(), scor::kFichierExportPJ, 'A', nullptr);
  } else if (LotPJ_DejaReemis(entete.c_str()) != 0) {
    // This batch has already been sent again once, so it is not restored: it is marked for paper
    // handling and the user is warned. The error key keeps what the diagnostics wrote.
    LotPJ_EcrireCle(entete.c_str(), scor::kCleMention, "Circuit papier");
    PJ_AvertirErreurPersistante();
  } else {
    // Reached for a batch not yet sent again. The test above is for 'A' alone, so a direct call
    // with another state, or none, is also handled as a rejection.
    LotPJ_EcrireCle(entete.c_str(), scor::kCleDans, nullptr);
    LotPJ_EcrireCle(entete.c_str(), scor::kCleEnvoi, nullptr);
    LotPJ_EcrireCle(entete.c_str(), scor::kCleErreur, nullptr);
    LotPJ_EcrireCle(entete.c_str(), scor::kCleReemission, "O");
    LotPJ_Restaurer(entete.c_str());
  }
}

int32_t ArlSCOR_Traiter(int64_t fenetre, const uint8_t* zone, uint64_t longueur) {
  return traiter_service(fenetre, zone, longueur);
}

void ArlSCOR_Installer() {
  // The family is taken in place: a fresh set would put every other batch command back on its
  // fallback.
  ServicesCommandesLots s = CommandesLots_DefinirServices(ServicesCommandesLots{});
  s.ArlSCOR_Traiter = &ArlSCOR_Traiter;
  // Puts the whole set back with one member changed. Between the two calls the other batch
  // commands stand on their fallbacks, so none should run in that interval.
  CommandesLots_DefinirServices(s);
}
