// Fills the tide list from the JSON file, so a test can see script and fetch() both work.
window.previewScriptRan = true;
fetch("tides.json")
  .then((response) => response.json())
  .then((tides) => {
    const list = document.getElementById("tides");
    for (const tide of tides.high) {
      const item = document.createElement("li");
      item.textContent = `High water ${tide}`;
      list.appendChild(item);
    }
    window.previewTides = tides;
  })
  .catch((error) => {
    window.previewTidesError = String(error);
  });
