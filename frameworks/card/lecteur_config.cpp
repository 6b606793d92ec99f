// The reader walks the file item by item from a remembered byte offset. An item never grows past
// ITEM_MAX bytes in memory, whatever the file holds, and every item read consumes at least one
// byte, so that a walk over any file ends.
#include "lecteur_config.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "racine_systeme.h"

namespace {

// Cuts the named file into items (section, key, value) and builds every lookup on that one step.
// lire_item reads a single item from a byte offset; the three CFG_Read calls run it and store the
// offset it reached in the shared EtatCfg, and CFG_MacReadParam finds a key by chaining
// CFG_ReadLibelle and CFG_ReadParam. A name must be set before any read. The handle lives for one
// call unless CFG_Open left it open, while the offset outlives both, which is how mode 1 carries
// on. There is one name, handle and offset per process, so two walks cannot be interleaved.
constexpr std::size_t ITEM_MAX = 64 * 1024;

struct EtatCfg {
  char S_szCfgFileName[CFG_TAILLE_NOM] = {};
  std::FILE* S_pfFichierCfg = nullptr;
  // Neither closing the file nor naming another one resets this offset, so the first read of a
  // newly named file has to use mode 0, or be a CFG_MacReadParam, which starts that way.
  long position = 0;
};

EtatCfg& etat_cfg() {
  static EtatCfg e;
  return e;
}

struct Item {
  uint16_t type = 0;
  std::string texte;
  // Bytes past ITEM_MAX are dropped but still read, so the offset lands after the whole item and
  // the walk can go on.
  bool trop_long = false;
};

bool blanc(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

void ajouter(Item& item, int c) {
  if (item.texte.size() < ITEM_MAX)
    item.texte.push_back(static_cast<char>(c));
  else
    item.trop_long = true;
}

// The next item of the open file from `position`: 0, 0x681 (end of file: before any item, or
// ending a value), 0x603, 0x605, 0x601. `position` moves past the item on 0 and 0x681.
uint16_t lire_item(std::FILE* f, long& position, Item& item) {
  // The reset matters to callers: a type still 0 after the call means no item was met, which
  // separates a plain end of file from a value that the end of file closed.
  item = {};
  if (std::fseek(f, position, SEEK_SET) != 0) return CFG_ERR_OUVERTURE;
  int c = std::fgetc(f);
  for (;;) {
    if (c == EOF) return CFG_FIN_FICHIER;
    if (blanc(c)) {
      c = std::fgetc(f);
    } else if (c == ';') {
      while (c != EOF && c != '\n') c = std::fgetc(f);
    } else {
      break;
    }
  }
  uint16_t code = CFG_OK;
  if (c == '[') {
    item.type = CFG_ITEM_SECTION;
    for (c = std::fgetc(f); c != ']'; c = std::fgetc(f)) {
      if (c == EOF) return CFG_ERR_FIN_ITEM;
      // The offset is not moved on an error, so a mode 1 read after "[LECTEUR 01]" meets the same
      // section and fails with 0x605 again.
      if (blanc(c)) return CFG_ERR_SYNTAXE;
      ajouter(item, c);
    }
  } else if (c == '=') {
    item.type = CFG_ITEM_VALEUR;
    // The line end is consumed with the value. With "\r\n" the carriage return ends it, and the
    // line feed left over is skipped as a blank by the next call.
    for (c = std::fgetc(f); c != '\n' && c != '\r'; c = std::fgetc(f)) {
      if (c == EOF) {
        code = CFG_FIN_FICHIER;
        break;
      }
      if (c != '\t') ajouter(item, c);
    }
  } else {
    item.type = CFG_ITEM_CLE;
    // The first byte is known to be neither blank nor "=", so a key holds at least one byte and
    // giving back its terminator cannot stall the walk.
    for (; !blanc(c) && c != '='; c = std::fgetc(f)) {
      if (c == EOF) return CFG_ERR_FIN_ITEM;
      ajouter(item, c);
    }
    // The byte that ended the key is read again by the next call.
    if (std::ungetc(c, f) == EOF) return CFG_ERR_OUVERTURE;
  }
  // After ungetc on a binary stream ftell counts one byte less. In "[A]\nk=v" the key sits at byte
  // 4 and the offset becomes 5, the "=", where the value starts.
  const long apres = std::ftell(f);
  if (apres < 0) return CFG_ERR_OUVERTURE;
  position = apres;
  return code;
}

// The named file open for the time of one call; the file already open when there is one.
class Ouverture {
 public:
  // A failed open is not reported here: fichier() then gives null, which each read call tests
  // before going on.
  Ouverture() {
    EtatCfg& e = etat_cfg();
    if (e.S_pfFichierCfg == nullptr) {
      ouvert_ici_ = CFG_Open() == CFG_OK;
    }
  }
  ~Ouverture() {
    // Only a file opened by this object is closed, so a caller's own CFG_Open stays in force
    // across reads.
    if (ouvert_ici_) CFG_Close();
  }
  std::FILE* fichier() const { return etat_cfg().S_pfFichierCfg; }

 private:
  bool ouvert_ici_ = false;
};

void vider(char* texte, uint16_t taille) {
  if (texte != nullptr && taille != 0) texte[0] = '\0';
}

// The text into the caller's place when it fits (shorter than taille).
bool copier(const std::string& texte, char* sortie, uint16_t taille) {
  // The comparison leaves room for the terminator: "CONFIG" has 6 characters and needs a taille of
  // 7.
  if (sortie == nullptr || texte.size() >= taille) return false;
  std::memcpy(sortie, texte.c_str(), texte.size() + 1);
  return true;
}

}  // namespace

extern "C" {

// A refused name leaves the former one in place. A file already open is not touched, so the new
// name counts from the next open.
uint16_t CFG_SetFileName(const char* pcNom) {
  const char* nom = pcNom != nullptr ? pcNom : "c:\\windows\\bureau\\TMAJ.CFG";
  const std::size_t n = std::strlen(nom);
  if (n == 0 || n >= CFG_TAILLE_NOM) return CFG_ERR_NOM;
  std::memcpy(etat_cfg().S_szCfgFileName, nom, n + 1);
  return CFG_OK;
}

uint16_t CFG_MacSetFileName(const char* pcDossier, const char* pcNom, char* pcChemin) {
  const std::string dossier = pcDossier != nullptr && pcDossier[0] != '\0'
                                  ? std::string(pcDossier)
                                  : thelvane::plateforme::chemin_systeme("/Library/Preferences/");
  // No separator is added, so the folder must bring its own at the end.
  const std::string chemin = dossier + (pcNom != nullptr ? pcNom : "");
  if (chemin.size() >= CFG_TAILLE_NOM) return CFG_ERR_CHEMIN;
  if (pcChemin != nullptr) std::memcpy(pcChemin, chemin.c_str(), chemin.size() + 1);
  // Trial opening: a path that cannot be read is refused here, before it could replace the current
  // name. The path has been given to the caller by then, even on 0x601.
  std::FILE* f = std::fopen(chemin.c_str(), "rb");
  if (f == nullptr) return CFG_ERR_OUVERTURE;
  std::fclose(f);
  return CFG_SetFileName(chemin.c_str());
}

uint16_t CFG_Open() {
  EtatCfg& e = etat_cfg();
  if (e.S_pfFichierCfg != nullptr) CFG_Close();
  if (e.S_szCfgFileName[0] == '\0') return CFG_ERR_OUVERTURE;
  e.S_pfFichierCfg = std::fopen(e.S_szCfgFileName, "rb");
  return e.S_pfFichierCfg != nullptr ? CFG_OK : CFG_ERR_OUVERTURE;
}

uint16_t CFG_Close() {
  EtatCfg& e = etat_cfg();
  if (e.S_pfFichierCfg == nullptr) return CFG_OK;
  const int r = std::fclose(e.S_pfFichierCfg);
  // The handle is forgotten even when fclose reports an error, because the stream may not be used
  // again after it.
  e.S_pfFichierCfg = nullptr;
  return r == 0 ? CFG_OK : CFG_ERR_OUVERTURE;
}

uint16_t CFG_ReadItem(uint16_t usMode, uint16_t* pusType, char* pcTexte, uint16_t usTaille) {
  vider(pcTexte, usTaille);
  // *pusType is an input too. A loop reading any kind must set it back to CFG_ITEM_TOUS before
  // each call, since the last one left the kind found.
  if (usMode > 1 || pusType == nullptr || *pusType < CFG_ITEM_TOUS || *pusType > CFG_ITEM_VALEUR)
    return CFG_ERR_TAILLE;
  Ouverture o;
  if (o.fichier() == nullptr) return CFG_ERR_OUVERTURE;
  EtatCfg& e = etat_cfg();
  // Working on a copy lets a kind mismatch return with the remembered offset unchanged, so the
  // same item can be asked for again as another kind.
  long position = usMode == 0 ? 0 : e.position;
  Item item;
  const uint16_t code = lire_item(o.fichier(), position, item);
  if (code != CFG_OK && code != CFG_FIN_FICHIER) return code;
  if (item.type != 0 && *pusType != CFG_ITEM_TOUS && item.type != *pusType) return CFG_ERR_TYPE;
  // Stored before the size test: an item too long for the caller is consumed, returned cut with
  // 0x604, and the next read moves on.
  e.position = position;
  if (item.type != 0) *pusType = item.type;
  if (item.trop_long || item.texte.size() >= usTaille) {
    if (pcTexte != nullptr && usTaille != 0) {
      const std::size_t n = std::min<std::size_t>(item.texte.size(), usTaille - 1u);
      std::memcpy(pcTexte, item.texte.data(), n);
      pcTexte[n] = '\0';
    }
    return CFG_ERR_TAILLE;
  }
  if (pcTexte != nullptr) copier(item.texte, pcTexte, usTaille);
  return code;
}

uint16_t CFG_ReadLibelle(uint16_t usMode, char* pcLibelle, uint16_t usTaille) {
  vider(pcLibelle, usTaille);
  if (usMode > 1) return CFG_ERR_TAILLE;
  Ouverture o;
  if (o.fichier() == nullptr) return CFG_ERR_OUVERTURE;
  EtatCfg& e = etat_cfg();
  if (usMode == 0) e.position = 0;
  Item item;
  for (;;) {
    // The remembered offset is passed directly, so the items skipped on the way to a section stay
    // consumed even if a later one fails.
    const uint16_t code = lire_item(o.fichier(), e.position, item);
    // A value closed by the end of file is let through, so that a file holding just "=x" gives
    // 0x605 in mode 0 rather than 0x681.
    if (code == CFG_FIN_FICHIER && item.type != CFG_ITEM_VALEUR) return CFG_FIN_FICHIER;
    if (code != CFG_OK && code != CFG_FIN_FICHIER) return code;
    if (item.type == CFG_ITEM_SECTION) break;
    if (usMode == 0) return CFG_ERR_SYNTAXE;
    if (code == CFG_FIN_FICHIER) return CFG_FIN_FICHIER;
  }
  if (item.trop_long || !copier(item.texte, pcLibelle, usTaille)) return CFG_ERR_TAILLE;
  return CFG_OK;
}

uint16_t CFG_ReadParam(char* pcCle, uint16_t usTailleCle, char* pcValeur, uint16_t usTailleValeur) {
  vider(pcCle, usTailleCle);
  vider(pcValeur, usTailleValeur);
  Ouverture o;
  if (o.fichier() == nullptr) return CFG_ERR_OUVERTURE;
  EtatCfg& e = etat_cfg();
  // Key and value advance together or not at all. A section met here is left unread, which is what
  // lets CFG_ReadLibelle(1) find it next.
  long position = e.position;
  Item cle;
  uint16_t code = lire_item(o.fichier(), position, cle);
  if (code != CFG_OK) return code;
  if (cle.type == CFG_ITEM_SECTION) return CFG_FIN_SECTION;
  if (cle.type != CFG_ITEM_CLE) return CFG_ERR_SYNTAXE;
  Item valeur;
  code = lire_item(o.fichier(), position, valeur);
  if ((code != CFG_OK && code != CFG_FIN_FICHIER) || valeur.type != CFG_ITEM_VALEUR)
    return code == CFG_ERR_OUVERTURE ? code : CFG_ERR_SYNTAXE;
  // From here the pair counts as read, even when one of its texts does not fit and 0x604 is
  // returned.
  e.position = position;
  if (cle.trop_long || valeur.trop_long || cle.texte.size() >= usTailleCle ||
      valeur.texte.size() >= usTailleValeur || pcCle == nullptr || pcValeur == nullptr)
    return CFG_ERR_TAILLE;
  copier(cle.texte, pcCle, usTailleCle);
  copier(valeur.texte, pcValeur, usTailleValeur);
  return code;
}

uint16_t CFG_MacReadParam(const char* pcSection, const char* pcCle, const char* pcDefaut,
                          uint16_t usTaille, char* pcValeur) {
  constexpr uint16_t TAILLE_NOM_CFG = 32;  // labels and keys of at most 31 characters
  vider(pcValeur, usTaille);
  if (pcSection == nullptr || pcCle == nullptr || pcValeur == nullptr || usTaille == 0)
    return CFG_ERR_SYNTAXE;
  char libelle[TAILLE_NOM_CFG];
  uint16_t recherche = CFG_ReadLibelle(0, libelle, sizeof libelle);
  // An empty file counts as fully searched: the default is given with code 0.
  if (recherche == CFG_FIN_FICHIER) recherche = CFG_OK;
  bool fini = recherche != CFG_OK;
  while (!fini) {
    if (std::strcmp(libelle, pcSection) == 0) {
      // The value is read aside so that the caller's place stays empty until the key matches.
      // Leading blanks count in the size: " 1234567" does not fit 8 bytes.
      std::string valeur(usTaille, '\0');
      for (;;) {
        char cle[TAILLE_NOM_CFG];
        const uint16_t c = CFG_ReadParam(cle, sizeof cle, valeur.data(), usTaille);
        // 0x681 can come with a good pair, when the last line has no line feed, so the key is
        // compared in that case as well.
        if ((c == CFG_OK || c == CFG_FIN_FICHIER) && std::strcmp(cle, pcCle) == 0) {
          const char* v = valeur.c_str();
          while (*v == ' ') ++v;
          std::memmove(pcValeur, v, std::strlen(v) + 1);
          return CFG_OK;
        }
        if (c != CFG_OK) {
          recherche = c == CFG_FIN_FICHIER ? CFG_OK : c;
          break;
        }
      }
      break;
    }
    const uint16_t c = CFG_ReadLibelle(1, libelle, sizeof libelle);
    if (c != CFG_OK) {
      recherche = c == CFG_FIN_FICHIER ? CFG_OK : c;
      fini = true;
    }
  }
  // Reached after an error too: the caller gets the default together with the error's code.
  // Without a usable default, 0x605 replaces that code.
  if (pcDefaut == nullptr || std::strlen(pcDefaut) >= usTaille) return CFG_ERR_SYNTAXE;
  std::memcpy(pcValeur, pcDefaut, std::strlen(pcDefaut) + 1);
  return recherche;
}

}
